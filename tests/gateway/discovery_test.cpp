/*
 * Checks the discovery exchange without sockets, from the bytes of a reply through the reading of
 * requests to the responder that joins the two. Replies are compared byte by byte at fixed
 * offsets, padding included. The responder tests pass sender and arrival address as plain text and
 * watch both the returned reply and the log lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/discovery_reply.h"
#include "gateway/discovery_responder.h"

namespace showcast::gateway {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}
Bytes BytesOf(const DiscoveryReply& reply) {
  return Bytes(reply.begin(), reply.end());
}
// Returns raw bytes, zeros included, so padding and terminators take part in the comparison.
std::string Slice(const DiscoveryReply& reply, std::size_t offset, std::size_t size) {
  return std::string(reply.begin() + static_cast<std::ptrdiff_t>(offset),
                     reply.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

TEST(DiscoveryReply, DefaultIdentityLaysOutEveryField) {
  // The port is the only field set, so the other expected bytes pin down the defaults of
  // GatewayIdentity.
  GatewayIdentity identity;
  identity.sessionPort = 0x1234;
  // The parts add up to 12 + 15 + 2 + 33 + 3 + 1 + 12 = 78 bytes. Those with zero bytes are given
  // an explicit length, because a string built from a plain literal would stop at the first zero.
  const std::string expected = std::string("ZADEVESERVER") +
                               std::string("192.168.1.253\0\0", 15) +  // address, zero-padded
                               std::string("\x34\x12", 2) +            // port, little-endian
                               std::string("KRV20 Gateway") + std::string(20, '\0') +
                               std::string("\x01\x01\x00", 3) +  // 800x600 and 1024x768 only
                               std::string(1, '\0') +            // no password
                               std::string("0012345678AB");
  // Checked first, so a miscounted literal in this test is not mistaken for a wrong reply.
  ASSERT_EQ(expected.size(), kDiscoveryReplyBytes);
  EXPECT_EQ(BytesOf(BuildDiscoveryReply(identity)), BytesOf(expected));
}

TEST(DiscoveryReply, FieldsFollowTheIdentity) {
  struct Case {
    const char* what;
    GatewayIdentity identity;
    std::size_t offset;
    std::string bytes;
  };
  // Starts from the default identity and applies one change, so a row in the table shows the
  // effect of its own field.
  const auto with = [](auto change) {
    GatewayIdentity identity;
    change(identity);
    return identity;
  };
  // The name field has 33 bytes, so 32 characters are the longest name that still leaves room for
  // the terminator.
  const std::string name32(32, 'N');
  const Case cases[] = {
      {"a 15-character address fills its field without a terminator",
       with([](GatewayIdentity& i) { i.addressText = "255.255.255.255"; }), kReplyAddressOffset,
       "255.255.255.255"},
      {"the newline quirk ends the address with a newline byte", with([](GatewayIdentity& i) {
         // Eight characters, the newline and six zeros fill the 15 bytes: the newline takes the
         // place of the first padding byte and does not shift the next field.
         i.addressText = "10.0.0.1";
         i.addressNewline = true;
       }),
       kReplyAddressOffset, std::string("10.0.0.1\n\0\0\0\0\0\0", 15)},
      {"the high port byte comes second", with([](GatewayIdentity& i) { i.sessionPort = 0xABCD; }),
       kReplyPortOffset, "\xCD\xAB"},
      {"a 32-character name keeps its terminator",
       with([&](GatewayIdentity& i) { i.name = name32; }), kReplyNameOffset,
       name32 + std::string(1, '\0')},
      {"a longer name is cut to 32 characters and terminated",
       with([&](GatewayIdentity& i) { i.name = name32 + "TAIL"; }), kReplyNameOffset,
       name32 + std::string(1, '\0')},
      {"each display mode has its own flag", with([](GatewayIdentity& i) {
         // The opposite of the default flags, so a reply that ignored the identity would fail on
         // each of the three bytes.
         i.modes = {false, false, true};
       }),
       kReplyModesOffset, std::string("\x00\x00\x01", 3)},
      {"a password sets the password flag to 1",
       with([](GatewayIdentity& i) { i.passwordRequired = true; }), kReplyPasswordOffset, "\x01"},
      {"the MAC ends the reply without a terminator",
       with([](GatewayIdentity& i) { i.macHex = "A1B2C3D4E5F6"; }), kReplyMacOffset,
       "A1B2C3D4E5F6"},
  };
  for (const Case& c : cases) {
    const DiscoveryReply reply = BuildDiscoveryReply(c.identity);
    EXPECT_EQ(Slice(reply, c.offset, c.bytes.size()), c.bytes) << c.what;
    // The leading text is checked again for each identity, since a field written at a wrong offset
    // could damage it.
    EXPECT_EQ(Slice(reply, 0, 12), "ZADEVESERVER") << c.what;
  }
}

TEST(DiscoveryRequest, OnlyThirteenByteRequestsOfKnownKindsAreRead) {
  struct Case {
    std::string datagram;
    std::optional<DiscoveryKind> kind;
  };
  // A request is twelve characters and one kind byte. The search kind is zero, so its literal
  // needs the length 13; without it the string would have 12 bytes, which is the case that must be
  // refused. The other rows change one thing at a time: the kind, the length, a letter or the
  // case.
  const Case cases[] = {
      {std::string("RORURIZODIZU\x00", 13), DiscoveryKind::Search},
      {"RORURIZODIZU\x01", DiscoveryKind::Leaving},
      {"RORURIZODIZU\x02", DiscoveryKind::Connected},
      {"RORURIZODIZU\x03", std::nullopt},
      {"RORURIZODIZU\xFF", std::nullopt},
      {"RORURIZODIZU", std::nullopt},
      {std::string("RORURIZODIZU\x00\x00", 14), std::nullopt},
      {std::string("RORURIZODIZV\x00", 13), std::nullopt},
      {std::string("rorurizodizu\x00", 13), std::nullopt},
      {"", std::nullopt},
      {std::string(13, '\0'), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadDiscoveryRequest(BytesOf(c.datagram)), c.kind)
        << "datagram of " << c.datagram.size() << " bytes: " << c.datagram;
  }
}

TEST(DiscoveryResponder, RepliesToSearchesAndOnlyLogsNotices) {
  std::vector<std::string> log;
  GatewayIdentity identity;
  identity.name = "Room 4";
  // The log callback appends to a local vector, so the order of the lines can be compared with the
  // order of the calls.
  const DiscoveryResponder responder(identity, "",
                                     [&](const std::string& line) { log.push_back(line); });
  const std::string here = "10.1.1.2";

  const auto search =
      responder.Answer(BytesOf(std::string("RORURIZODIZU\x00", 13)), "10.1.1.7:4000", here);
  ASSERT_TRUE(search.has_value());
  // Six characters and the terminator, so a longer default name showing through behind "Room 4"
  // would be noticed.
  EXPECT_EQ(Slice(*search, kReplyNameOffset, 7), std::string("Room 4\0", 7));

  EXPECT_FALSE(responder.Answer(BytesOf("RORURIZODIZU\x01"), "10.1.1.7:4001", here).has_value());
  EXPECT_FALSE(responder.Answer(BytesOf("RORURIZODIZU\x02"), "10.1.1.7:4002", here).has_value());
  EXPECT_FALSE(responder.Answer(BytesOf("not a request"), "10.1.1.7:4003", here).has_value());
  EXPECT_FALSE(
      responder.Answer(BytesOf(std::string(2000, 'R')), "10.1.1.7:4004", here).has_value());

  // Five datagrams were answered and three of them were known requests. The size is asserted
  // because the checks below index into the log.
  ASSERT_EQ(log.size(), 3u) << "junk is ignored without a log line";
  // The port in each sender address is different, which ties a log line to the one call it came
  // from.
  EXPECT_NE(log[0].find("search from 10.1.1.7:4000, replied with address 10.1.1.2"),
            std::string::npos)
      << log[0];
  EXPECT_NE(log[1].find("leaving notice from 10.1.1.7:4001"), std::string::npos) << log[1];
  EXPECT_NE(log[2].find("connected notice from 10.1.1.7:4002"), std::string::npos) << log[2];
}

TEST(DiscoveryResponder, AdvertisesTheArrivalAddressUnlessOneIsFixed) {
  struct Case {
    const char* what;
    std::string fixed;
    std::string arrivedAt;
    std::string advertised;  // the 15-byte address field
  };
  const Case cases[] = {
      {"a search on loopback", "", "127.0.0.1", std::string("127.0.0.1\0\0\0\0\0\0", 15)},
      {"a search on a second interface", "", "192.168.7.20", std::string("192.168.7.20\0\0\0", 15)},
      {"a fixed address wins over the arrival address", "10.0.0.9", "127.0.0.1",
       std::string("10.0.0.9\0\0\0\0\0\0\0", 15)},
  };
  GatewayIdentity identity;
  identity.addressText = "192.168.1.253";  // never advertised by a responder
  for (const Case& c : cases) {
    // No log callback is given, although the search below is something the responder reports, so
    // this also shows that it works without one.
    const DiscoveryResponder responder(identity, c.fixed, {});
    // The arrival address matters only when no fixed one is set, and this is how the responder
    // tells its caller so.
    EXPECT_EQ(responder.NeedsArrivalAddress(), c.fixed.empty()) << c.what;
    const auto reply =
        responder.Answer(BytesOf(std::string("RORURIZODIZU\x00", 13)), "peer", c.arrivedAt);
    ASSERT_TRUE(reply.has_value()) << c.what;
    // The whole field is compared, so leftovers of the longer identity address behind a short one
    // would be seen.
    EXPECT_EQ(Slice(*reply, kReplyAddressOffset, kReplyAddressBytes), c.advertised) << c.what;
  }
}

}  // namespace
}  // namespace showcast::gateway
