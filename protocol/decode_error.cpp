/*
 * Turns a DecodeError into fixed text through a single switch, with no state and no allocation.
 * The returned views point at string literals, so they stay valid for the whole program and
 * callers may keep them.
 */
#include "protocol/decode_error.h"

namespace showcast::protocol {

std::string_view DescribeDecodeError(DecodeError error) {
  // There is no default label, so a compiler that checks enum switches can point out an enumerator
  // added without a text.
  switch (error) {
    case DecodeError::None:
      return "no error";
    case DecodeError::UnknownMessage:
      return "bytes that begin no known message";
    case DecodeError::LengthTooSmall:
      // The 20 repeats kFrameHeaderBytes as text and has to change with it; totalLength includes
      // the header, so exactly 20 means an empty payload.
      return "frame totalLength below the 20-byte header";
    case DecodeError::LengthTooLarge:
      // Likewise a copy of kFrameBufferBytes, which bounds header and payload together.
      return "frame totalLength above 2400000 bytes";
    case DecodeError::BadFlags:
      // 0x03, delta and raw together, stays within these bits; 0x04 does not.
      return "frame flags use bits other than 0 and 1";
    case DecodeError::UnsupportedColourCode:
      return "frame in a colour code that carries no pictures";
    case DecodeError::EmptyRectangle:
      return "frame rectangle covers no pixels";
    case DecodeError::InvertedRectangle:
      return "frame rectangle is inverted";
    case DecodeError::RectangleOutsideScreen:
      return "frame rectangle lies outside the screen";
    case DecodeError::FullPictureNotWholeScreen:
      return "full picture does not start at the screen's top left corner";
    case DecodeError::DeltaBeforeFullPicture:
      return "delta picture before any full picture";
    case DecodeError::PictureTooLarge:
      return "picture larger than the 2400000-byte frame buffer";
    case DecodeError::RawLengthMismatch:
      return "raw payload length differs from the picture's";
    case DecodeError::BadToken:
      return "run-length token 0x00 or 0x80";
    case DecodeError::TokenPastPayload:
      return "run-length token cut off by the end of the payload";
    case DecodeError::RunPastPicture:
      return "run-length tokens run past the end of the picture";
    case DecodeError::ShortPicture:
      return "run-length tokens end before the picture is complete";
    case DecodeError::BitmapBlockMismatch:
      return "bitmap header block does not match the picture's size";
    case DecodeError::Truncated:
      return "stream ends inside a message";
    case DecodeError::DeltaNotFullWidth:
      return "delta rectangle is not a band of whole rows across the screen";
    case DecodeError::AllZeroFrame:
      return "frame whose picture is all zero bytes, where the client sends no-data";
    case DecodeError::RawPayloadEncodable:
      return "raw payload that the client's run-length encoder would have shortened";
    case DecodeError::NonCanonicalTokens:
      return "run-length tokens other than the client's encoder makes for this picture";
  }
  // Reached only by a value that matches no enumerator, such as an integer cast to DecodeError.
  return "unknown decode error";
}

}  // namespace showcast::protocol
