/*
 * Feeds ParseClientMessage hand-built byte streams and checks its three answers: a complete
 * message with its size, a request for more bytes, or an error. Control messages and frames come
 * one after another in a single stream, and the size of each is the only guide to where the next
 * begins. Text, FrameHeaderBytes and Concat assemble the input, including headers whose claimed
 * length matches no payload.
 */
#include "gateway/stream_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/little_endian.h"

namespace showcast::gateway {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Writes `totalLength` as given and adds no payload, so a test can claim any length. The total
// counts the 20 header bytes as well: 23 means three bytes of payload.
Bytes FrameHeaderBytes(std::uint32_t totalLength, std::uint8_t flags) {
  Bytes header(protocol::kFrameHeaderBytes);
  protocol::WriteFrameHeader({totalLength, flags, {0, 0, 1, 1}},
                             std::span(header).first<protocol::kFrameHeaderBytes>());
  return header;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One stream holds all five messages back to back, so a wrong size for any of them would misplace
// the ones after it.
TEST(ParseClientMessage, RecognisesEveryMessage) {
  const auto info = protocol::BuildInfoMessage("pw", 1, 4);
  const auto change = protocol::BuildModeChangeMessage(0, 8);
  const Bytes frame = Concat({FrameHeaderBytes(23, 3), {7, 8, 9}});
  const Bytes stream =
      Concat({Bytes(info.begin(), info.end()), Text(protocol::kNoDataMessage),
              Bytes(change.begin(), change.end()), frame, Text(protocol::kExitMessage)});
  std::vector<ClientMessage> messages;
  std::span<const std::uint8_t> rest(stream);
  while (!rest.empty()) {
    const ParseOutcome out = ParseClientMessage(rest);
    // Stops the test at the first outcome that is not complete, since its size could not be used
    // to move on.
    ASSERT_EQ(out.status, ParseStatus::Complete);
    messages.push_back(out.message);
    rest = rest.subspan(out.message.size);
  }
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0].kind, MessageKind::Info);
  EXPECT_EQ(messages[0].password, "pw");
  EXPECT_EQ(messages[0].resolutionCode, 1);
  EXPECT_EQ(messages[0].colourCode, 4);
  EXPECT_EQ(messages[1].kind, MessageKind::NoData);
  EXPECT_EQ(messages[2].kind, MessageKind::ModeChange);
  EXPECT_EQ(messages[2].colourCode, 8);
  EXPECT_EQ(messages[3].kind, MessageKind::Frame);
  EXPECT_EQ(messages[3].header.flags, 3);
  EXPECT_EQ(Bytes(messages[3].payload.begin(), messages[3].payload.end()), (Bytes{7, 8, 9}));
  EXPECT_EQ(messages[4].kind, MessageKind::Exit);
}

// Cuts each message at every length from 0 up to one byte short. For the 25-byte frame, cuts 0 to
// 19 split the header, and cuts 20 to 24 leave a whole header with a short payload; both must wait
// rather than fail.
TEST(ParseClientMessage, EveryPrefixOfAMessageNeedsMore) {
  const auto info = protocol::BuildInfoMessage("0123456789ABC", 1, 16);
  const auto change = protocol::BuildModeChangeMessage(1, 16);
  const Bytes messages[] = {Bytes(info.begin(), info.end()), Text(protocol::kNoDataMessage),
                            Bytes(change.begin(), change.end()), Text(protocol::kExitMessage),
                            Concat({FrameHeaderBytes(25, 2), Bytes(5, 1)})};
  for (const Bytes& message : messages) {
    for (std::size_t n = 0; n < message.size(); ++n) {
      EXPECT_EQ(ParseClientMessage(std::span(message).first(n)).status, ParseStatus::NeedMore)
          << std::string(message.begin(), message.begin() + 7) << " cut at " << n;
    }
    // The uncut message parses, which shows that the last cut lacked exactly the final byte.
    EXPECT_EQ(ParseClientMessage(message).status, ParseStatus::Complete);
  }
}

// The frame cases supply a header and nothing else. An error instead of NeedMore shows that a bad
// length or flag is refused without waiting for the bytes it claims.
TEST(ParseClientMessage, HostileHeadersAreRefusedBeforeThePayloadArrives) {
  struct Case {
    const char* name;
    Bytes bytes;
    protocol::DecodeError error;
  };
  // The limits are tested from just outside: 2,400,001 against the permitted 2,400,000, and 19
  // against the header's 20. Flags 0x81 also set bit 0, which is valid in the frame above, so bit
  // 7 is what fails. The length 0xFFFFFF00 is reported as an unknown message, not as too large.
  const Case cases[] = {
      {"length above the buffer", FrameHeaderBytes(2'400'001, 0),
       protocol::DecodeError::LengthTooLarge},
      {"length of 4 GiB", FrameHeaderBytes(0xFFFF'FF00u, 0), protocol::DecodeError::UnknownMessage},
      {"length below the header", FrameHeaderBytes(19, 0), protocol::DecodeError::LengthTooSmall},
      {"zero length", FrameHeaderBytes(0, 0), protocol::DecodeError::LengthTooSmall},
      {"flag bit 2", FrameHeaderBytes(20, 4), protocol::DecodeError::BadFlags},
      {"flag bit 7", FrameHeaderBytes(20, 0x81), protocol::DecodeError::BadFlags},
      {"other magic", Text("KRBSxow and more bytes"), protocol::DecodeError::UnknownMessage},
      {"http", Text("GET / HTTP/1.1\r\n"), protocol::DecodeError::UnknownMessage},
      {"unknown control message", Text("KRBShowNoDatx"), protocol::DecodeError::UnknownMessage},
      {"control letter then junk", Text("KRBShowXXXXYYYYYYYYY"),
       protocol::DecodeError::UnknownMessage},
  };
  for (const Case& c : cases) {
    const ParseOutcome out = ParseClientMessage(c.bytes);
    EXPECT_EQ(out.status, ParseStatus::Error) << c.name;
    EXPECT_EQ(out.error, c.error) << c.name << ": " << protocol::DescribeDecodeError(out.error);
  }
  // A frame of exactly the buffer's size is fine; it only waits for its payload.
  EXPECT_EQ(ParseClientMessage(FrameHeaderBytes(2'400'000, 0)).status, ParseStatus::NeedMore);
}

}  // namespace
}  // namespace showcast::gateway
