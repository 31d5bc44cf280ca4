// The parsers of outside bytes and texts: dhcpcd's saved lease, MAC texts, dotted addresses, masks
// and the settings the environment gives.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ipsetup/linux/dhcp_lease.h"
#include "ipsetup/linux/ipv4_table.h"
#include "ipsetup/linux/links.h"
#include "ipsetup/linux/settings.h"

namespace showcast::iplinux {
namespace {

// A BOOTP reply whose options area holds `options` after the magic cookie.
std::vector<unsigned char> DhcpMessage(const std::vector<unsigned char>& options) {
  // A BOOTP message has 236 fixed bytes and a 4-byte cookie, so options start at byte 240. Every
  // byte not set below stays zero, so a case differs from the others only in its options.
  std::vector<unsigned char> message(240 + options.size(), 0);
  message[0] = 2;
  message[236] = 99;
  message[237] = 130;
  message[238] = 83;
  message[239] = 99;
  std::copy(options.begin(), options.end(), message.begin() + 240);
  return message;
}

// A `server` without a value means the parser must find no server identifier, whether the option
// is absent or the message is malformed.
struct LeaseCase {
  const char* name;
  std::vector<unsigned char> message;
  std::optional<std::string> server;
};

class DhcpLeaseTest : public testing::TestWithParam<LeaseCase> {};

TEST_P(DhcpLeaseTest, FindsTheServerIdentifierOrNothing) {
  const std::optional<in_addr> server = DhcpServerIdentifier(GetParam().message);
  // This must be an ASSERT: the comparison below dereferences both optionals, and testing `server`
  // alone is enough only once both are known to agree.
  ASSERT_EQ(server.has_value(), GetParam().server.has_value());
  if (server) {
    EXPECT_EQ(DottedText(*server), *GetParam().server);
  }
}

// Options are walked as code, length, data, except that code 0 is a lone padding byte and 255 ends
// the list. In AfterOtherOptions the walk skips 3 bytes for option 53, 6 for option 1 and 1 for
// the padding before it meets 54. AbsentBeforeEnd puts a well-formed 54 behind the 255, where it
// must not be found. The last cases hold the parser to its bounds: a length may not run past the
// message, and a 100-byte message ends before the cookie.
INSTANTIATE_TEST_SUITE_P(
    Messages, DhcpLeaseTest,
    testing::Values(
        LeaseCase{"AfterOtherOptions",
                  DhcpMessage({53, 1, 5, 1, 4, 255, 255, 255, 0, 54, 4, 10, 77, 0, 1, 255}),
                  "10.77.0.1"},
        LeaseCase{"AfterPadding", DhcpMessage({0, 0, 54, 4, 192, 168, 1, 1, 255}), "192.168.1.1"},
        LeaseCase{"WithoutEndOption", DhcpMessage({54, 4, 10, 0, 0, 9}), "10.0.0.9"},
        LeaseCase{"AbsentBeforeEnd", DhcpMessage({53, 1, 5, 255, 54, 4, 10, 0, 0, 9}),
                  std::nullopt},
        LeaseCase{"WrongLength", DhcpMessage({54, 3, 10, 0, 0, 255}), std::nullopt},
        LeaseCase{"LengthRunsPastTheEnd", DhcpMessage({54, 4, 10, 0}), std::nullopt},
        LeaseCase{"CodeWithoutLength", DhcpMessage({54}), std::nullopt},
        LeaseCase{"NoMagicCookie", std::vector<unsigned char>(300, 0), std::nullopt},
        LeaseCase{"ShorterThanTheFixedPart", std::vector<unsigned char>(100, 54), std::nullopt}),
    [](const testing::TestParamInfo<LeaseCase>& param) { return std::string(param.param.name); });

TEST(MacTextTest, ParsesEitherCaseAndRejectsAnythingButTwelveHexDigits) {
  MacAddress mac{};
  ASSERT_TRUE(ParseMacText("0090d1AABBcc", mac));
  EXPECT_EQ(mac, (MacAddress{0x00, 0x90, 0xD1, 0xAA, 0xBB, 0xCC}));
  // These cover 0, 11 and 13 digits, colons between the digits, and twelve characters of which the
  // last is no hex digit.
  for (const char* bad : {"", "0090D1AABBC", "0090D1AABBCCD", "00:90:D1:AA:BB", "0090D1AABBCG"}) {
    // The array starts with recognisable values because a refused text must leave the output as it
    // was. In "0090D1AABBCG" the first five bytes are valid, so a parser that stored each byte as
    // it went would be caught here.
    MacAddress untouched{1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(ParseMacText(bad, untouched)) << bad;
    EXPECT_EQ(untouched, (MacAddress{1, 2, 3, 4, 5, 6})) << bad;
  }
}

// Interfaces as the kernel lists them; all but loopback and "other0" carry the adapter's MAC.
struct ChoiceCase {
  const char* name;
  std::vector<Link> links;
  // Names for which the test's predicate answers true; they need not belong to a device that may
  // be chosen.
  std::vector<std::string> wireless;
  std::string chosen;  // empty when the choice must fail with `error`
  IpError error;
};

// An empty `kind` stands for a plain device. With `sameMac` false only the last byte of the MAC
// differs, so the whole address has to be compared.
Link Device(int index, std::string name, std::string kind = "", bool sameMac = true) {
  Link link;
  link.index = index;
  link.name = std::move(name);
  link.hasMac = true;
  link.mac = sameMac ? MacAddress{0x02, 0x77, 0, 0, 0, 1} : MacAddress{0x02, 0x77, 0, 0, 0, 2};
  link.kind = std::move(kind);
  return link;
}

// The link gets the same MAC as the adapter through Device's default argument, so in these cases a
// MAC comparison alone would not keep it out.
Link Loopback() {
  Link link = Device(1, "lo");
  link.loopback = true;
  return link;
}

// Three rules meet here. Upper devices drop out by kind even when reported as wireless, a wireless
// device wins over a wired one with the same MAC, and more than one remaining candidate is an
// error, not a pick by list order. The kind "veth" does not count as an upper device, so wlan9 is
// still chosen in the case that lists every upper kind.
TEST(DeviceChoiceTest, ChoosesTheDeviceItselfNeverAnUpperDeviceSharingItsMac) {
  const std::vector<ChoiceCase> cases = {
      {"alone", {Loopback(), Device(2, "wlan9")}, {}, "wlan9", IpError::kNone},
      {"bridge listed first",
       {Device(2, "br7", "bridge"), Device(3, "wlan9")},
       {},
       "wlan9",
       IpError::kNone},
      {"every upper kind",
       {Device(2, "bond0", "bond"), Device(3, "team0", "team"), Device(4, "wlan9.5", "vlan"),
        Device(5, "mv0", "macvlan"), Device(6, "mt0", "macvtap"), Device(7, "iv0", "ipvlan"),
        Device(8, "wlan9", "veth")},
       {},
       "wlan9",
       IpError::kNone},
      {"wireless preferred",
       {Device(2, "eth3"), Device(3, "wlan9")},
       {"wlan9"},
       "wlan9",
       IpError::kNone},
      {"two plain devices",
       {Device(2, "eth3"), Device(3, "eth4")},
       {},
       "",
       IpError::kAmbiguousAdapter},
      {"two wireless devices",
       {Device(2, "wlan8"), Device(3, "wlan9")},
       {"wlan8", "wlan9"},
       "",
       IpError::kAmbiguousAdapter},
      {"an upper device only", {Device(2, "br7", "bridge")}, {"br7"}, "", IpError::kNoSuchAdapter},
      {"another MAC", {Device(2, "other0", "", false)}, {}, "", IpError::kNoSuchAdapter},
      {"loopback only", {Loopback()}, {}, "", IpError::kNoSuchAdapter},
  };
  for (const ChoiceCase& c : cases) {
    Link chosen;
    const IpStatus status = ChooseLinkByMac(
        c.links, MacAddress{0x02, 0x77, 0, 0, 0, 1},
        [&](const Link& link) {
          // Wireless is looked up in the case's own list, so the choice is tested without touching
          // sysfs.
          return std::find(c.wireless.begin(), c.wireless.end(), link.name) != c.wireless.end();
        },
        chosen);
    EXPECT_EQ(status.error, c.error) << c.name;
    // On failure `chosen` is not examined, so these cases promise nothing about its content then.
    if (c.error == IpError::kNone) {
      EXPECT_EQ(chosen.name, c.chosen) << c.name;
    }
  }
}

TEST(DeviceChoiceTest, WirelessShowsAsEitherFolderUnderTheSysfsRoot) {
  const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "ipsetup-sysfs";
  // Folders left by a run that was broken off would make a device look wireless, so the tree is
  // cleared before it is built as well as at the end.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "wlan9" / "wireless");
  std::filesystem::create_directories(root / "wlan8" / "phy80211");
  // A device folder with neither marker gives false, and so does a device with no folder at all,
  // as "absent0" shows below.
  std::filesystem::create_directories(root / "eth3" / "statistics");
  EXPECT_TRUE(IsWireless(root.string(), "wlan9"));
  EXPECT_TRUE(IsWireless(root.string(), "wlan8"));
  EXPECT_FALSE(IsWireless(root.string(), "eth3"));
  EXPECT_FALSE(IsWireless(root.string(), "absent0"));
  std::filesystem::remove_all(root);
}

TEST(DottedTextTest, TakesOnlyTheFourPartDecimalForm) {
  ASSERT_TRUE(ParseDotted("192.168.100.200"));
  EXPECT_EQ(DottedText(*ParseDotted("192.168.100.200")), "192.168.100.200");
  // The accepted form is narrower than that of inet_aton, which also takes "10.77.0" and
  // "0x0a.0.0.1". A trailing space or a prefix length makes the whole text invalid; it is not cut
  // off.
  for (const char* bad :
       {"", "10.77.0", "256.1.1.1", "10.77.0.1 ", "0x0a.0.0.1", "1.2.3.4.5", "10.77.0.1/24"}) {
    EXPECT_FALSE(ParseDotted(bad)) << bad;
  }
}

TEST(MaskTest, ConvertsBetweenMasksAndPrefixLengths) {
  // Prefix 25 crosses a byte boundary: 24 ones fill three bytes and the 25th is the top bit of the
  // last, 128. Prefixes 0 and 32 are the extremes, and 0 is easy to break because shifting a
  // 32-bit value by 32 is undefined in C++.
  const std::vector<std::pair<std::string, int>> pairs = {{"0.0.0.0", 0},
                                                          {"128.0.0.0", 1},
                                                          {"255.255.255.0", 24},
                                                          {"255.255.255.128", 25},
                                                          {"255.255.255.255", 32}};
  for (const auto& [mask, prefixLength] : pairs) {
    EXPECT_EQ(MaskToPrefix(*ParseDotted(mask)), prefixLength) << mask;
    EXPECT_EQ(DottedText(PrefixToMask(prefixLength)), mask) << prefixLength;
  }
  for (const char* gappy : {"255.0.255.0", "0.255.255.255", "255.255.255.1"}) {
    EXPECT_FALSE(MaskToPrefix(*ParseDotted(gappy))) << gappy;
  }
}

TEST(SettingsTest, EnvironmentOverridesOnlyWithValidValues) {
  // A default-constructed object is the reference for what the settings must be when a value is
  // refused.
  const IpLinuxSettings defaults;
  struct Case {
    const char* variable;
    const char* value;
    bool accepted;
  };
  const Case cases[] = {
      {"SHOWCAST_DHCP_TIMEOUT_MS", "4000", true},
      {"SHOWCAST_DHCP_TIMEOUT_MS", "0", false},
      {"SHOWCAST_DHCP_TIMEOUT_MS", "4s", false},
      {"SHOWCAST_DHCP_TIMEOUT_MS", "", false},
      {"SHOWCAST_NETLINK_TIMEOUT_MS", "-5", false},
      {"SHOWCAST_NETLINK_TIMEOUT_MS", "750", true},
      {"SHOWCAST_DHCP_CLIENT", "/opt/dhcpcd", true},
      {"SHOWCAST_DHCP_CLIENT", "dhcpcd", false},
      {"SHOWCAST_DHCP_LEASE_DIR", "/tmp/leases", true},
      {"SHOWCAST_DHCP_LEASE_DIR", "../leases", false},
      {"SHOWCAST_SYSFS_NET_DIR", "/tmp/net", true},
      {"SHOWCAST_SYSFS_NET_DIR", "net", false},
  };
  for (const Case& c : cases) {
    setenv(c.variable, c.value, 1);
    std::string problems;
    const IpLinuxSettings settings = SettingsFromEnvironment(problems);
    // The variable is removed right after the read, before any check, so it cannot leak into the
    // next case or another test of the same process.
    unsetenv(c.variable);
    const std::string where = std::string(c.variable) + "=" + c.value;
    EXPECT_EQ(problems.empty(), c.accepted) << where << ": " << problems;
    // A refused value must be reported under its variable's name and must leave all five settings
    // at their defaults, not only the one it was meant for.
    if (!c.accepted) {
      EXPECT_NE(problems.find(c.variable), std::string::npos) << where;
      EXPECT_EQ(settings.dhcpTimeoutMs, defaults.dhcpTimeoutMs) << where;
      EXPECT_EQ(settings.netlinkTimeoutMs, defaults.netlinkTimeoutMs) << where;
      EXPECT_EQ(settings.dhcpClientPath, defaults.dhcpClientPath) << where;
      EXPECT_EQ(settings.dhcpLeaseDir, defaults.dhcpLeaseDir) << where;
      EXPECT_EQ(settings.sysfsNetDir, defaults.sysfsNetDir) << where;
    }
  }
  // Two variables set together must both take effect, while a setting whose variable is not set
  // keeps its default.
  setenv("SHOWCAST_DHCP_TIMEOUT_MS", "4000", 1);
  setenv("SHOWCAST_DHCP_CLIENT", "/opt/dhcpcd", 1);
  std::string problems;
  const IpLinuxSettings settings = SettingsFromEnvironment(problems);
  unsetenv("SHOWCAST_DHCP_TIMEOUT_MS");
  unsetenv("SHOWCAST_DHCP_CLIENT");
  EXPECT_EQ(settings.dhcpTimeoutMs, 4000);
  EXPECT_EQ(settings.dhcpClientPath, "/opt/dhcpcd");
  EXPECT_EQ(settings.dhcpLeaseDir, defaults.dhcpLeaseDir);
}

// Netlink messages as the kernel writes them: header, fixed part, attributes, each 4-aligned.
using Bytes = std::vector<char>;

// Copies the object's memory as it stands, in host byte order, so `Fixed` must be trivially
// copyable.
template <class Fixed>
Bytes BytesOf(const Fixed& fixed) {
  Bytes bytes(sizeof fixed);
  std::memcpy(bytes.data(), &fixed, sizeof fixed);
  return bytes;
}

Bytes Attribute(std::uint16_t type, const Bytes& data) {
  rtattr attribute{};
  attribute.rta_type = type;
  // The length covers the header and the data but not the padding. The name "wlan9" with its NUL
  // gives 4 + 6 = 10, while the buffer is then padded to 12 so that the next attribute starts
  // aligned.
  attribute.rta_len = static_cast<unsigned short>(sizeof attribute + data.size());
  Bytes bytes = BytesOf(attribute);
  bytes.insert(bytes.end(), data.begin(), data.end());
  bytes.resize(NLMSG_ALIGN(bytes.size()), '\0');
  return bytes;
}

Bytes Message(std::uint16_t type, std::uint32_t sequence, const Bytes& payload) {
  nlmsghdr header{};
  // As with attributes, the recorded length leaves the padding out. A link message without
  // attributes is 16 + 16 = 32 bytes.
  header.nlmsg_len = static_cast<std::uint32_t>(sizeof header + payload.size());
  header.nlmsg_type = type;
  header.nlmsg_seq = sequence;
  Bytes bytes = BytesOf(header);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  bytes.resize(NLMSG_ALIGN(bytes.size()), '\0');
  return bytes;
}

// The kernel sends acknowledgements and refusals as the same message type: `error` is 0 for an
// acknowledgement and a negated errno for a refusal.
Bytes ErrorAnswer(int error, std::uint32_t sequence = 1) {
  nlmsgerr answer{};
  answer.error = error;
  return Message(NLMSG_ERROR, sequence, BytesOf(answer));
}

// The parts are put end to end without padding, so each part but the last must already have an
// aligned size.
Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

struct AnswerCase {
  const char* name;
  Bytes batch;
  // True when the request was a dump, which ends with NLMSG_DONE; false for a change, which ends
  // with an acknowledgement.
  bool untilDumpDone;
  std::optional<int> endsWith;  // nothing: the answer goes on; 0: ok; else the errno
  int handedOn;
};

TEST(NetlinkAnswerTest, EndsOnlyAsTheKernelsAnswerSays) {
  const Bytes link = Message(RTM_NEWLINK, 1, BytesOf(ifinfomsg{}));
  const Bytes done = Message(NLMSG_DONE, 1, BytesOf(0));
  Bytes truncated = link;
  // The header still claims 32 bytes while only 28 are left, so the reader has to check the length
  // against the batch before it hands the message on.
  truncated.resize(truncated.size() - 4);
  // The reader is asked for sequence 1, so messages numbered 7 are neither handed on nor allowed
  // to end the dump. The smallest int has no positive counterpart, so it cannot be negated into an
  // errno and becomes EPROTO. The last case carries 4 bytes of payload, less than a whole
  // nlmsgerr, and its zero must not be read as an acknowledgement.
  const std::vector<AnswerCase> cases = {
      {"done ends a dump", Joined({link, done}), true, 0, 1},
      {"a dump goes on without done", link, true, std::nullopt, 1},
      {"another request's messages are skipped",
       Joined({Message(RTM_NEWLINK, 7, BytesOf(ifinfomsg{})), Message(NLMSG_DONE, 7, {})}), true,
       std::nullopt, 0},
      {"an acknowledgement ends a change", ErrorAnswer(0), false, 0, 0},
      {"an acknowledgement inside a dump does not end it", Joined({ErrorAnswer(0), link}), true,
       std::nullopt, 1},
      {"a refusal carries its errno", ErrorAnswer(-EEXIST), false, EEXIST, 0},
      {"a refusal no errno can stand for", ErrorAnswer(std::numeric_limits<int>::min()), false,
       EPROTO, 0},
      {"a message longer than the batch", truncated, true, EPROTO, 0},
      {"an error answer too short for its errno", Message(NLMSG_ERROR, 1, BytesOf(0)), false,
       EPROTO, 0},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    int handedOn = 0;
    const std::optional<IpStatus> ended = ReadAnswerBatch(
        c.batch, 1, c.untilDumpDone, [&](std::uint16_t, std::span<const char>) { ++handedOn; });
    EXPECT_EQ(handedOn, c.handedOn);
    ASSERT_EQ(ended.has_value(), c.endsWith.has_value());
    // No value means the caller has to read another batch, so there is no status to check.
    if (!ended) continue;
    EXPECT_EQ(ended->ok(), *c.endsWith == 0);
    EXPECT_EQ(ended->systemError, *c.endsWith);
  }
}

// An in_addr is kept in network byte order, so its memory is already what the kernel puts in an
// attribute.
Bytes AddressBytes(const char* dotted) {
  return BytesOf(*ParseDotted(dotted));
}

TEST(NetlinkDumpTest, ReadsLinksAddressesAndDefaultRoutesFromTheirMessages) {
  ifinfomsg info{};
  info.ifi_index = 3;
  info.ifi_flags = IFF_UP;
  const Bytes mac = {0x02, 0x77, 0, 0, 0, 1};
  std::vector<Link> links;
  // The interface name carries its terminating NUL and the kind does not, yet both must come out
  // as plain text. The kind sits one level down, as an attribute inside IFLA_LINKINFO.
  ParseLink(Joined({BytesOf(info), Attribute(IFLA_IFNAME, {'w', 'l', 'a', 'n', '9', '\0'}),
                    Attribute(IFLA_ADDRESS, mac),
                    Attribute(IFLA_LINKINFO, Attribute(IFLA_INFO_KIND, {'v', 'e', 't', 'h'}))}),
            links);
  ParseLink(Bytes(sizeof info - 1), links);
  ASSERT_EQ(links.size(), 1u) << "a payload shorter than its fixed part adds nothing";
  EXPECT_EQ(links[0].index, 3);
  EXPECT_EQ(links[0].name, "wlan9");
  EXPECT_TRUE(links[0].hasMac && links[0].up && !links[0].loopback);
  EXPECT_EQ(links[0].mac, (MacAddress{0x02, 0x77, 0, 0, 0, 1}));
  EXPECT_EQ(links[0].kind, "veth");

  ifaddrmsg address{};
  address.ifa_family = AF_INET;
  address.ifa_prefixlen = 24;
  address.ifa_index = 3;
  std::vector<Ipv4Address> addresses;
  ParseAddress(Joined({BytesOf(address), Attribute(IFA_ADDRESS, AddressBytes("10.0.0.9")),
                       Attribute(IFA_LOCAL, AddressBytes("10.0.0.7")),
                       Attribute(IFA_FLAGS, BytesOf(std::uint32_t{IFA_F_PERMANENT}))}),
               addresses);
  address.ifa_family = AF_INET6;
  ParseAddress(BytesOf(address), addresses);
  ASSERT_EQ(addresses.size(), 1u) << "only IPv4 addresses are kept";
  EXPECT_EQ(DottedText(addresses[0].address), "10.0.0.7");
  EXPECT_EQ(addresses[0].prefixLength, 24);
  EXPECT_TRUE(addresses[0].permanent);

  // The destination length stays 0 here, and that is what makes it a default route.
  rtmsg route{};
  route.rtm_family = AF_INET;
  route.rtm_table = RT_TABLE_MAIN;
  route.rtm_protocol = RTPROT_DHCP;
  route.rtm_type = RTN_UNICAST;
  const Bytes routeAttributes =
      Joined({Attribute(RTA_GATEWAY, AddressBytes("10.0.0.1")), Attribute(RTA_OIF, BytesOf(3)),
              Attribute(RTA_PRIORITY, BytesOf(std::uint32_t{600}))});
  std::vector<DefaultRoute> routes;
  ParseRoute(Joined({BytesOf(route), routeAttributes}), routes);
  // Only the destination length differs from the accepted route, so that alone must exclude it.
  rtmsg subnet = route;
  subnet.rtm_dst_len = 24;
  ParseRoute(Joined({BytesOf(subnet), routeAttributes}), routes);
  // The fixed part still names the main table; the RTA_TABLE attribute overrides it and moves the
  // route out of the main table.
  ParseRoute(Joined({BytesOf(route), routeAttributes,
                     Attribute(RTA_TABLE, BytesOf(std::uint32_t{RT_TABLE_LOCAL}))}),
             routes);
  ASSERT_EQ(routes.size(), 1u) << "only default routes of the main table are kept";
  EXPECT_EQ(routes[0].index, 3);
  EXPECT_EQ(DottedText(routes[0].gateway), "10.0.0.1");
  EXPECT_EQ(routes[0].metric, 600u);
  EXPECT_EQ(routes[0].protocol, RTPROT_DHCP);
  EXPECT_TRUE(routes[0].hasGateway);
}

}  // namespace
}  // namespace showcast::iplinux
