/*
 * Checks the two datagram formats of gateway discovery and the table that collects the parsed
 * replies. Most tests fill a ReplyFields, let BuildReply lay it out as 78 raw bytes, and pass
 * those through ParseReply, so the expected offsets come from the fake and not from the parser
 * under test. The resulting entries are compared field by field or handed to a GatewayTable. No
 * socket or thread is involved, and the tests share no state.
 */
#include "showcast/join/discovery_wire.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/join/fake_gateway.h"

namespace showcast::join {
namespace {

using testing::BuildReply;
using testing::Bytes;
using testing::ReplyFields;

// Uses EXPECT, not ASSERT, because a gtest ASSERT cannot leave a function that returns a value.
// After a failed parse the caller goes on with a default entry.
GatewayEntry Parse(const ReplyFields& fields) {
  const Bytes reply = BuildReply(fields);
  const std::optional<GatewayEntry> entry = ParseReply(reply);
  EXPECT_TRUE(entry.has_value());
  return entry.value_or(GatewayEntry{});
}

TEST(BuildRequest, IsTheMagicFollowedByTheKind) {
  struct Case {
    RequestKind kind;
    std::uint8_t lastByte;
  };
  for (const Case& c : {Case{RequestKind::Search, 0x00}, Case{RequestKind::Leaving, 0x01},
                        Case{RequestKind::Connected, 0x02}}) {
    const Request request = BuildRequest(c.kind);
    EXPECT_EQ(std::string(request.begin(), request.begin() + 12), "RORURIZODIZU");
    EXPECT_EQ(request[12], c.lastByte);
  }
}

TEST(ParseReply, DecodesEveryField) {
  ReplyFields fields;
  fields.address = "192.168.1.253";
  fields.port = 0x3917;
  fields.name = "Board room";
  // The three bytes follow the order of the checks below: 800x600, 1024x768, 1280x1024. The 7
  // shows that support is not tested as equal to 1.
  fields.modeSupport = {1, 0, 7};
  fields.passwordFlag = 0x01;
  fields.mac = "00E04C68A1B2";
  const Bytes reply = BuildReply(fields);
  // 0x3917 has two different bytes, so a swapped order would show: 0x17 sits at offset 27 and 0x39
  // at 28.
  ASSERT_EQ(reply[27], 0x17) << "the port is little-endian on the wire";

  const GatewayEntry entry = Parse(fields);
  EXPECT_EQ(entry.AddressView(), "192.168.1.253");
  EXPECT_EQ(entry.port, 0x3917);
  EXPECT_EQ(entry.NameView(), "Board room");
  EXPECT_TRUE(entry.SupportsMode(DisplayMode::Svga800x600));
  EXPECT_FALSE(entry.SupportsMode(DisplayMode::Xga1024x768));
  EXPECT_TRUE(entry.SupportsMode(DisplayMode::Sxga1280x1024)) << "any nonzero byte means support";
  EXPECT_EQ(entry.passwordRequired, 1);
  EXPECT_EQ(entry.MacView(), "00E04C68A1B2");
  // The 12 wire characters come without a terminator, so the parser has to supply this zero
  // itself.
  EXPECT_EQ(entry.macText[12], '\0');
}

// Only a value above zero asks for a password. As signed bytes 0x80 is -128 and 0xFF is -1, so
// both mean no password, while 0x7F is 127 and means yes.
TEST(ParseReply, ReadsThePasswordFlagAsASignedByte) {
  struct Case {
    std::uint8_t flag;
    std::int32_t required;
  };
  for (const Case& c :
       {Case{0x80, 0}, Case{0x01, 1}, Case{0x00, 0}, Case{0x7F, 1}, Case{0xFF, 0}}) {
    ReplyFields fields;
    fields.passwordFlag = c.flag;
    EXPECT_EQ(Parse(fields).passwordRequired, c.required) << "flag " << int{c.flag};
  }
}

// The field keeps its 15 bytes, with only the newlines made zeros; the text ends at the first zero.
TEST(ParseReply, KeepsTheAddressFieldWithNewlinesMadeZeros) {
  struct Case {
    std::string field;
    std::string address;
    std::string stored;
  };
  for (const Case& c :
       {Case{"192.168.1.253\n", "192.168.1.253", std::string("192.168.1.253\0", 14)},
        Case{"10.0.0.1\n\n\n", "10.0.0.1", "10.0.0.1"},
        Case{"192.168.100.253", "192.168.100.253", "192.168.100.253"},
        Case{std::string("10.0.0.1\0junk", 13), "10.0.0.1", std::string("10.0.0.1\0junk", 13)},
        Case{std::string("10.0.0.1\nab\ncd", 14), "10.0.0.1",
             std::string("10.0.0.1\0ab\0cd", 14)}}) {
    ReplyFields fields;
    fields.address = c.field;
    const GatewayEntry entry = Parse(fields);
    EXPECT_EQ(entry.AddressView(), c.address);
    // Compares all 16 stored bytes, because AddressView alone would not show what is left behind
    // the first zero, such as "junk".
    EXPECT_EQ(std::string(entry.address.data(), 16),
              c.stored + std::string(16 - c.stored.size(), '\0'));
  }
}

// The wire field has 33 bytes. With the extra "X" all of them are text, so the 33rd has to become
// the terminator.
TEST(ParseReply, KeepsAtMost32NameCharacters) {
  struct Case {
    std::string sent;
    std::string kept;
  };
  const std::string full(32, 'N');
  for (const Case& c : {Case{full, full}, Case{full + "X", full}, Case{"", ""}}) {
    ReplyFields fields;
    fields.name = c.sent;
    const GatewayEntry entry = Parse(fields);
    EXPECT_EQ(entry.NameView(), c.kept);
    EXPECT_EQ(entry.name[32], '\0');
  }
}

TEST(ParseReply, RejectsAnythingButOneWholeReply) {
  const Bytes valid = BuildReply(ReplyFields{});
  Bytes badFirst = valid;
  // Damaging the first and then the last of the 12 magic bytes shows that both ends are compared,
  // and that case matters.
  badFirst[0] = 'z';
  Bytes badLast = valid;
  badLast[11] = 'S';
  Bytes longer = valid;
  longer.push_back(0);
  const Bytes shorter(valid.begin(), valid.end() - 1);
  const Request search = BuildRequest(RequestKind::Search);
  const Bytes request(search.begin(), search.end());
  for (const Bytes& datagram : {badFirst, badLast, longer, shorter, request, Bytes{}}) {
    EXPECT_FALSE(ParseReply(datagram).has_value()) << datagram.size() << " bytes";
  }
  // Confirms that the undamaged bytes parse, so each rejection above comes from its own change.
  EXPECT_TRUE(ParseReply(valid).has_value());
}

TEST(GatewayTable, TellsRowsApartByAddressAndMac) {
  ReplyFields listed;
  listed.address = "192.168.1.253\n";
  listed.mac = "00E04C680001";
  GatewayTable table;
  ASSERT_TRUE(table.Append(Parse(listed)));

  struct Case {
    std::string address;
    std::string mac;
    std::string name;
    bool duplicate;
  };
  // The name plays no part in the match, and a trailing newline makes no difference because it is
  // stored as a zero. The "Padding" row reads as the same address but has an "x" after the zero;
  // it counts as different, so the stored bytes are compared and not just the visible text.
  for (const Case& c :
       {Case{"192.168.1.253", "00E04C680001", "Renamed", true},
        Case{"192.168.1.253\n", "00E04C680001", "Meeting room", true},
        Case{"192.168.1.253", "00E04C680002", "Meeting room", false},
        Case{"192.168.1.252", "00E04C680001", "Meeting room", false},
        Case{"192.168.1.25", "00E04C680001", "Meeting room", false},
        Case{std::string("192.168.1.253\0x", 15), "00E04C680001", "Padding", false}}) {
    ReplyFields fields;
    fields.address = c.address;
    fields.mac = c.mac;
    fields.name = c.name;
    EXPECT_EQ(table.Contains(Parse(fields)), c.duplicate) << c.address << " " << c.mac;
  }
}

TEST(GatewayTable, HoldsSixteenRowsAndStartsOverWhenCleared) {
  GatewayTable table;
  for (int i = 0; i < 16; ++i) {
    ReplyFields fields;
    // Starting at 10 keeps the suffix at two digits and the MAC at 12 characters: 10 for the first
    // row, 25 for the last.
    fields.mac = "00E04C6800" + std::to_string(10 + i);
    ASSERT_TRUE(table.Append(Parse(fields)));
  }
  // A full table refuses the row and keeps what it has: the last MAC still ends in 25.
  EXPECT_FALSE(table.Append(Parse(ReplyFields{})));
  EXPECT_EQ(table.Count(), 16u);
  EXPECT_EQ(table.Rows().back().MacView(), "00E04C680025");

  table.Clear();
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_TRUE(table.Rows().empty());
  EXPECT_FALSE(table.Contains(Parse(ReplyFields{})));
  EXPECT_TRUE(table.Append(Parse(ReplyFields{})));
  EXPECT_EQ(table.Rows()[0].MacView(), "00E04C680001");
}

}  // namespace
}  // namespace showcast::join
