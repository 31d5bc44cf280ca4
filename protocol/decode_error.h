// Why a client's byte stream could not be read: one value per way a stream can be malformed.
#pragma once

#include <string_view>

namespace showcast::protocol {

enum class DecodeError {
  None = 0,
  UnknownMessage,
  LengthTooSmall,
  LengthTooLarge,
  BadFlags,
  UnsupportedColourCode,
  EmptyRectangle,
  InvertedRectangle,
  RectangleOutsideScreen,
  FullPictureNotWholeScreen,
  DeltaBeforeFullPicture,
  PictureTooLarge,
  RawLengthMismatch,
  BadToken,
  TokenPastPayload,
  RunPastPicture,
  ShortPicture,
  BitmapBlockMismatch,
  Truncated,
  // Frames a lenient receiver decodes but the client never sends; refused in strict mode.
  DeltaNotFullWidth,
  AllZeroFrame,
  RawPayloadEncodable,
  NonCanonicalTokens,
};

// One line, lower case, no trailing period: fit for "krvcodec: <text>".
std::string_view DescribeDecodeError(DecodeError error);

}  // namespace showcast::protocol
