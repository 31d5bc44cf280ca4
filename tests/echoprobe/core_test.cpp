#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "outside/echoprobe/address_text.h"
#include "outside/echoprobe/free_address_search.h"
#include "outside/echoprobe/icmp_packet.h"
#include "outside/echoprobe/neighbour_table.h"
#include "outside/echoprobe/probe_settings.h"

namespace showcast::echoprobe {
namespace {

constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

constexpr std::array<std::uint8_t, kCookieBytes> kCookie = {1, 2, 3, 4, 5, 6, 7, 8};

// Turns a request into the reply a host would send: type 0, checksum redone.
std::vector<std::uint8_t> AnswerTo(std::vector<std::uint8_t> request) {
  request[0] = 0;
  // The checksum field has to be zero while the sum is taken, or the request's old checksum would
  // be counted into the new one.
  request[2] = request[3] = 0;
  const std::uint16_t sum = InternetChecksum(request);
  // High byte first, the order in which the message carries its 16-bit fields.
  request[2] = static_cast<std::uint8_t>(sum >> 8);
  request[3] = static_cast<std::uint8_t>(sum & 0xFF);
  return request;
}

std::vector<std::uint8_t> WithIpHeader(const std::vector<std::uint8_t>& icmp,
                                       std::uint8_t protocol = 1) {
  std::vector<std::uint8_t> packet(20 + icmp.size(), 0);
  packet[0] = 0x45;
  packet[9] = protocol;
  std::copy(icmp.begin(), icmp.end(), packet.begin() + 20);
  return packet;
}

TEST(IcmpPacket, RequestCarriesIdentifierSequenceCookieAndValidChecksum) {
  // Both bytes of the identifier and of the sequence differ, so a swapped byte order shows up in
  // the checks below.
  const auto request = BuildEchoRequest(0xBEEF, 0x0102, kCookie);
  ASSERT_EQ(request.size(), 16u);
  EXPECT_EQ(request[0], 8);
  EXPECT_EQ(request[1], 0);
  EXPECT_EQ(request[4], 0xBE);
  EXPECT_EQ(request[5], 0xEF);
  EXPECT_EQ(request[6], 0x01);
  EXPECT_EQ(request[7], 0x02);
  EXPECT_EQ(0, std::memcmp(request.data() + 8, kCookie.data(), kCookie.size()));
  EXPECT_EQ(InternetChecksum(request), 0) << "a message with its checksum in place sums to zero";
}

TEST(IcmpPacket, ChecksumMatchesKnownValuesIncludingOddLength) {
  // RFC 1071's worked example: words 0001 f203 f4f5 f6f7 sum to ddf2, complemented 220d.
  const std::vector<std::uint8_t> example = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  EXPECT_EQ(InternetChecksum(example), 0x220d);
  const std::vector<std::uint8_t> odd = {0x12, 0x34, 0x56};
  // The odd last byte is padded with a zero on its right: 0x1234 + 0x5600 = 0x6834, whose
  // complement is 0x97CB.
  EXPECT_EQ(InternetChecksum(odd), static_cast<std::uint16_t>(~(0x1234 + 0x5600) & 0xFFFF));
}

TEST(IcmpPacket, ReplyIsReadWithAndWithoutIpHeader) {
  const auto reply = AnswerTo(BuildEchoRequest(7, 9, kCookie));
  // Linux hands over the IP header with a message from a raw ICMP socket but not from a datagram
  // one, so the parser has to cope with both forms.
  for (const bool withIp : {false, true}) {
    const auto bytes = withIp ? WithIpHeader(reply) : reply;
    const auto parsed = ParseEchoReply(bytes, withIp, kCookie);
    ASSERT_TRUE(parsed) << "withIp " << withIp;
    EXPECT_EQ(parsed->identifier, 7);
    EXPECT_EQ(parsed->sequence, 9);
  }
}

TEST(IcmpPacket, ForeignOrDamagedMessagesAreNotReplies) {
  const auto good = AnswerTo(BuildEchoRequest(7, 9, kCookie));
  auto request = BuildEchoRequest(7, 9, kCookie);
  auto otherCookie = good;
  otherCookie[15] ^= 0xFF;
  otherCookie = AnswerTo(otherCookie);
  auto badChecksum = good;
  badChecksum[2] ^= 0x01;
  auto unreachable = good;
  unreachable[0] = 3;
  unreachable = AnswerTo(unreachable);
  unreachable[0] = 3;
  const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 12);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool withIp;
  } cases[] = {
      {"request, not reply", request, false},
      {"another sender's cookie", otherCookie, false},
      {"broken checksum", badChecksum, false},
      {"other ICMP type", unreachable, false},
      {"truncated", truncated, false},
      {"empty", {}, false},
      {"IP header of another protocol", WithIpHeader(good, 17), true},
      {"IP header only", WithIpHeader({}), true},
      {"header length past the end",
       [&] {
         auto packet = WithIpHeader(good);
         packet[0] = 0x4F;
         packet.resize(40);
         return packet;
       }(),
       true},
  };
  for (const auto& c : cases) EXPECT_FALSE(ParseEchoReply(c.bytes, c.withIp, kCookie)) << c.name;
}

TEST(ProbeSettings, MillisecondsAcceptOnlyPositiveWholeNumbersInRange) {
  const struct {
    const char* text;
    std::optional<int> expected;
  } cases[] = {
      {"300", 300},
      {"1", 1},
      {"60000", 60000},
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"12ms", std::nullopt},
      {" 12", std::nullopt},
      {"60001", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseMilliseconds(c.text), c.expected) << (c.text ? c.text : "null");
}

TEST(ProbeSettings, EnvironmentOverridesAndInvalidFallsBack) {
  setenv("SHOWCAST_PING_TIMEOUT_MS", "250", 1);
  setenv("SHOWCAST_FREE_ADDRESS_TIMEOUT_MS", "abc", 1);
  EXPECT_EQ(PingTimeoutMs(), 250);
  EXPECT_EQ(FreeAddressTimeoutMs(), kDefaultFreeAddressTimeoutMs);
  unsetenv("SHOWCAST_PING_TIMEOUT_MS");
  unsetenv("SHOWCAST_FREE_ADDRESS_TIMEOUT_MS");
  // With the variable gone the default has to return, which also shows that the 250 read above was
  // not kept from the earlier call.
  EXPECT_EQ(PingTimeoutMs(), kDefaultPingTimeoutMs);
}

TEST(AddressText, OnlyFullDottedQuadsParse) {
  EXPECT_EQ(ParseDottedAddress("10.98.0.255"), Ip(10, 98, 0, 255));
  for (const char* bad : {"", "1.2.3", "abc", "1.2.3.256", "0x7f.0.0.1", "1.2.3.4 ", "1.2.3.4.5"}) {
    EXPECT_FALSE(ParseDottedAddress(bad)) << bad;
  }
  EXPECT_FALSE(ParseDottedAddress(nullptr));
}

TEST(AddressText, LongestAddressFillsSlotWithTerminator) {
  char slots[2 * kAddressSlotBytes];
  // The longest address takes 15 characters and a terminator. Filling both slots with 'x' first
  // makes a missing terminator or a byte written into the second slot visible.
  std::memset(slots, 'x', sizeof slots);
  WriteDottedAddress(Ip(255, 255, 255, 255), slots);
  EXPECT_STREQ(slots, "255.255.255.255");
  EXPECT_EQ(slots[kAddressSlotBytes], 'x') << "nothing written past the slot";
}

TEST(CandidateAddresses, StartAfterOwnWrapAndSkipOwnNetworkBroadcast) {
  const struct {
    const char* name;
    std::uint32_t own;
    std::uint32_t mask;
    std::size_t limit;
    std::vector<std::uint32_t> expected;
  } cases[] = {
      {"/29 from the middle",
       Ip(10, 0, 0, 3),
       Ip(255, 255, 255, 248),
       10,
       {Ip(10, 0, 0, 4), Ip(10, 0, 0, 5), Ip(10, 0, 0, 6), Ip(10, 0, 0, 1), Ip(10, 0, 0, 2)}},
      {"/29 own is last host",
       Ip(10, 0, 0, 6),
       Ip(255, 255, 255, 248),
       10,
       {Ip(10, 0, 0, 1), Ip(10, 0, 0, 2), Ip(10, 0, 0, 3), Ip(10, 0, 0, 4), Ip(10, 0, 0, 5)}},
      {"/30 has one other host", Ip(10, 0, 0, 1), Ip(255, 255, 255, 252), 10, {Ip(10, 0, 0, 2)}},
      {"/31 has none", Ip(10, 0, 0, 0), Ip(255, 255, 255, 254), 10, {}},
      {"/32 has none", Ip(10, 0, 0, 1), Ip(255, 255, 255, 255), 10, {}},
      {"limit", Ip(10, 0, 0, 1), Ip(255, 255, 255, 0), 2, {Ip(10, 0, 0, 2), Ip(10, 0, 0, 3)}},
      {"non-contiguous mask", Ip(10, 0, 0, 1), Ip(255, 0, 255, 0), 10, {}},
      {"/16 crosses a byte",
       Ip(172, 16, 0, 254),
       Ip(255, 255, 0, 0),
       3,
       {Ip(172, 16, 0, 255), Ip(172, 16, 1, 0), Ip(172, 16, 1, 1)}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CandidateAddresses(c.own, c.mask, c.limit), c.expected) << c.name;
}

TEST(CandidateAddresses, WholeSlash24IsEveryOtherHostOnce) {
  const auto all = CandidateAddresses(Ip(192, 168, 1, 10), Ip(255, 255, 255, 0), 1000);
  // 256 addresses less the network, the broadcast and the own address leave 253.
  EXPECT_EQ(all.size(), 253u);
  const std::set<std::uint32_t> unique(all.begin(), all.end());
  EXPECT_EQ(unique.size(), all.size());
  EXPECT_FALSE(unique.contains(Ip(192, 168, 1, 10)));
  EXPECT_FALSE(unique.contains(Ip(192, 168, 1, 0)));
  EXPECT_FALSE(unique.contains(Ip(192, 168, 1, 255)));
}

// Flag 0x2 marks a complete entry, so 0x2 and 0x6 count while 0x0 and 0x4 do not. The .14 line is
// flagged complete but has an all-zero hardware address, and the last three lines are malformed;
// each must be skipped without ending the parse or adding an entry.
TEST(NeighbourTable, OnlyCompleteEntriesWithHardwareAddressCount) {
  const char* procArp =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "10.98.0.11       0x1         0x2         9a:1c:22:00:10:01     *        veth0\n"
      "10.98.0.12       0x1         0x6         9a:1c:22:00:10:02     *        veth0\n"
      "10.98.0.13       0x1         0x0         00:00:00:00:00:00     *        veth0\n"
      "10.98.0.14       0x1         0x2         00:00:00:00:00:00     *        veth0\n"
      "10.98.0.15       0x1         0x4         9a:1c:22:00:10:05     *        veth0\n"
      "not-an-address   0x1         0x2         9a:1c:22:00:10:06     *        veth0\n"
      "10.98.0.17       0x1         junk        9a:1c:22:00:10:07     *        veth0\n"
      "10.98.0.18\n";
  const auto resolved = ParseResolvedArpEntries(procArp);
  EXPECT_EQ(resolved, (std::unordered_set<std::uint32_t>{Ip(10, 98, 0, 11), Ip(10, 98, 0, 12)}));
  EXPECT_TRUE(ParseResolvedArpEntries("").empty());
}

// A subnet on paper: who answers echo, who answers only ARP, and a clock that each probe moves.
struct FakeNetwork : InterfaceAddresses, EchoProber, NeighbourTable {
  // Own address to netmask; an address without an entry here is on no interface.
  std::map<std::uint32_t, std::uint32_t> interfaces;
  std::set<std::uint32_t> echoing;
  std::set<std::uint32_t> arpOnly;
  // Reported as not silent although nothing is learned about them, so the probe result alone has
  // to rule them out.
  std::set<std::uint32_t> unsendable;
  std::unordered_set<std::uint32_t> learned;
  // One entry for each ProbeAll call, in step with waits, so tests can see how the search split
  // its work and time.
  std::vector<std::vector<std::uint32_t>> batches;
  std::vector<int> waits;
  std::int64_t clockMs = 1000;
  bool socketFails = false;

  std::optional<std::uint32_t> NetmaskOf(std::uint32_t address) override {
    const auto found = interfaces.find(address);
    if (found == interfaces.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::vector<bool>> ProbeAll(const std::vector<std::uint32_t>& addresses,
                                            int waitMs) override {
    batches.push_back(addresses);
    waits.push_back(waitMs);
    clockMs += waitMs;
    if (socketFails) return std::nullopt;
    std::vector<bool> silent;
    for (const std::uint32_t address : addresses) {
      silent.push_back(!echoing.contains(address) && !unsendable.contains(address));
      if (arpOnly.contains(address) || echoing.contains(address)) learned.insert(address);
    }
    return silent;
  }
  std::unordered_set<std::uint32_t> ResolvedAddresses() override { return learned; }
};

class FreeAddressSearch : public ::testing::Test {
 protected:
  FreeAddressSearch() { network.interfaces[kOwn] = Ip(255, 255, 255, 0); }

  // One FakeNetwork fills all three ports and the clock, so what a probe learns and the time it
  // takes are seen by the same search. Tests change limits and network before calling this.
  std::vector<std::uint32_t> Find(std::size_t wanted, std::uint32_t own = kOwn) {
    SearchPorts ports{network, network, network, [this] { return network.clockMs; }};
    return FindFreeAddresses(own, wanted, limits, ports);
  }

  static constexpr std::uint32_t kOwn = Ip(10, 98, 0, 10);
  FakeNetwork network;
  SearchLimits limits{.maxCandidates = 254, .batchSize = 4, .probeWaitMs = 500, .totalMs = 3000};
};

// The first batch is .11 to .14, where only .13 is free. The second is .15 to .18: .15 answers
// ARP, .16 cannot be sent to, and .17 completes the two wanted.
TEST_F(FreeAddressSearch, EchoArpAndUnsendableAddressesAreTaken) {
  network.echoing = {Ip(10, 98, 0, 11), Ip(10, 98, 0, 14)};
  network.arpOnly = {Ip(10, 98, 0, 12), Ip(10, 98, 0, 15)};
  network.unsendable = {Ip(10, 98, 0, 16)};
  EXPECT_EQ(Find(2), (std::vector<std::uint32_t>{Ip(10, 98, 0, 13), Ip(10, 98, 0, 17)}));
  EXPECT_EQ(network.batches.size(), 2u) << "stops once enough are found";
}

TEST_F(FreeAddressSearch, AddressesLearnedBeforeTheSearchAreTaken) {
  // .11 is not among the echoing or ARP hosts, so its probe stays silent and only the earlier
  // table entry rules it out.
  network.learned = {Ip(10, 98, 0, 11)};
  EXPECT_EQ(Find(1), (std::vector<std::uint32_t>{Ip(10, 98, 0, 12)}));
}

TEST_F(FreeAddressSearch, WrapsRoundPastTheBroadcastAddress) {
  const std::uint32_t own = Ip(10, 98, 0, 253);
  network.interfaces[own] = Ip(255, 255, 255, 0);
  network.echoing = {Ip(10, 98, 0, 254)};
  // After .254, which echoes, the search passes over the broadcast .255 and the network address .0
  // and goes on at .1.
  EXPECT_EQ(Find(2, own), (std::vector<std::uint32_t>{Ip(10, 98, 0, 1), Ip(10, 98, 0, 2)}));
}

TEST_F(FreeAddressSearch, UnknownOwnAddressProbesNothing) {
  EXPECT_TRUE(Find(2, Ip(10, 1, 2, 3)).empty());
  EXPECT_TRUE(network.batches.empty());
}

TEST_F(FreeAddressSearch, FullSubnetYieldsWhatIsFreeWithinCandidateCap) {
  limits.maxCandidates = 20;
  limits.batchSize = 8;
  // Plenty of time, so that the candidate cap and not the clock ends the search.
  limits.totalMs = 60000;
  for (unsigned host = 1; host < 255; ++host) network.echoing.insert(Ip(10, 98, 0, host));
  EXPECT_TRUE(Find(2).empty());
  std::size_t probed = 0;
  for (const auto& batch : network.batches) probed += batch.size();
  EXPECT_EQ(probed, 20u) << "no more than the cap is probed";
}

TEST_F(FreeAddressSearch, NoBatchStartsThatWouldOverrunTheTotalTime) {
  limits.batchSize = 2;
  limits.probeWaitMs = 1000;
  limits.totalMs = 3500;
  for (unsigned host = 1; host < 255; ++host) network.echoing.insert(Ip(10, 98, 0, host));
  EXPECT_TRUE(Find(2).empty());
  // Three batches of 1000 ms end at 3000 ms; a fourth would end at 4000, past the 3500 allowed.
  // The 500 ms left over are not used for a shorter batch.
  EXPECT_EQ(network.batches.size(), 3u);
  EXPECT_LE(network.clockMs - 1000, limits.totalMs);
}

TEST_F(FreeAddressSearch, TotalShorterThanOneWaitShortensTheWait) {
  limits.probeWaitMs = 1000;
  limits.totalMs = 400;
  EXPECT_EQ(Find(1), (std::vector<std::uint32_t>{Ip(10, 98, 0, 11)}));
  // The first wait is cut from 1000 to the 400 ms available, so a short total still gets one
  // probe.
  EXPECT_EQ(network.waits, (std::vector<int>{400}));
}

TEST_F(FreeAddressSearch, FailedSocketEndsTheSearchWithNothingGuessed) {
  network.socketFails = true;
  EXPECT_TRUE(Find(2).empty());
  // The single batch is the one that failed: the search neither tries again nor takes the missing
  // answers for free addresses.
  EXPECT_EQ(network.batches.size(), 1u);
}

}  // namespace
}  // namespace showcast::echoprobe
