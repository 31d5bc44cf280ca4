// The local calls on a simulated PC: the adapter named by MAC or by service name, the texts as
// the caller's 16-byte buffers receive them, and identifiers read only as far as their length.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "sim/world_file.h"
#include "tests/gatelink/gatelink_library.h"
#include "tests/sim/world_env.h"

namespace showcast::testing {
namespace {

using namespace std::string_literals;

// The MACs here other than kPrintableMac start with a zero byte, so a lookup that treated the
// identifier as a C string would see an empty name. They can be found only by going by the length
// passed along.
constexpr sim::MacAddress kWirelessMac{0x00, 0x02, 0x2D, 0x11, 0x22, 0x33};
constexpr sim::MacAddress kWiredMac{0x00, 0x90, 0xD1, 0xAA, 0xBB, 0xCC};
constexpr sim::MacAddress kAddresslessMac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr sim::MacAddress kUnboundMac{0x00, 0x11, 0x22, 0x33, 0x44, 0x66};
// A MAC whose bytes read as the text "ABCDEF", which another adapter has as its service name.
constexpr sim::MacAddress kPrintableMac{0x41, 0x42, 0x43, 0x44, 0x45, 0x46};
constexpr sim::MacAddress kOtherMac{0x00, 0x60, 0x08, 0x01, 0x02, 0x03};

// Built from the iterator range, so the zero bytes inside a MAC stay in the string and its size is
// 6.
std::string MacBytes(const sim::MacAddress& mac) {
  return {mac.begin(), mac.end()};
}

// Bytes placed right before an inaccessible page: reading one byte past them ends the test
// program with a fault instead of passing by luck.
class GuardedBytes {
 public:
  // Maps two pages, closes the second and places the bytes so that they end where it begins. With
  // a 4096-byte page, "PRISM" starts at offset 4091 and a read of its sixth byte faults. The bytes
  // must fit in one page. If a system call fails, data() stays null, which Ask checks.
  explicit GuardedBytes(const std::string& bytes) {
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* mapped =
        ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // base_ is still null here, so the destructor does not try to unmap MAP_FAILED.
    if (mapped == MAP_FAILED) return;
    base_ = static_cast<char*>(mapped);
    // base_ is set before this step, so the destructor releases both pages even when the
    // protection fails.
    if (::mprotect(base_ + page_, page_, PROT_NONE) != 0) return;
    data_ = base_ + page_ - bytes.size();
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  // A copy would hold the same base_, and the second destructor would unmap pages that are already
  // gone.
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  ~GuardedBytes() {
    if (base_ != nullptr) ::munmap(base_, 2 * page_);
  }

  const char* data() const { return data_; }

 private:
  std::size_t page_ = 0;
  char* base_ = nullptr;
  char* data_ = nullptr;
};

// A caller's text buffer with room behind its 16 bytes, to see that nothing is written there.
struct TextBuffer {
  char bytes[32];
  // The fill byte is not zero, so a text the library failed to write or to terminate shows up as X
  // characters and does not pass for an empty string.
  TextBuffer() { std::memset(bytes, 'X', sizeof bytes); }
  // The length is capped at 16, so a text without a terminator comes back as 16 characters and the
  // untouched tail is not read into it.
  std::string Text() const { return std::string(bytes, strnlen(bytes, 16)); }
  bool TailUntouched() const { return std::string(bytes + 16, 16) == std::string(16, 'X'); }
};

// The result starts at -1, which is neither of the two answers the tests expect, 0 and 1.
struct StatusReply {
  std::int32_t result = -1;
  std::string address;
  std::string mask;
};

// Each test starts from a freshly written world of seven adapters, chosen so that the ways of
// naming an adapter can be told apart by the address that comes back. The tests that change or
// delete the world do so through worldPath_.
class SimNetStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::WorldBuilder builder;
    auto wired = sim::MakeWiredAdapter("0001", "RTL8139", "Realtek RTL8139 Family", kWiredMac);
    wired.ip.address = "192.168.100.200";
    wired.ip.mask = "255.255.255.0";
    auto wireless =
        sim::MakeWirelessAdapter("0002", "PRISM", "PRISM Wireless LAN", kWirelessMac, "prism");
    wireless.ip.address = "10.0.0.5";
    wireless.ip.mask = "255.0.0.0";
    // Found by its MAC but with empty texts: the call has to succeed and report zeros.
    auto addressless = sim::MakeWiredAdapter("0003", "E100B", "Intel PRO/100", kAddresslessMac);
    addressless.ip.address = "";
    addressless.ip.mask = "";
    auto unbound = sim::MakeWiredAdapter("0004", "IRDA", "Infrared Port", kUnboundMac);
    unbound.ip.ipEnabled = false;
    unbound.ip.address = "172.16.0.9";
    unbound.ip.mask = "255.255.0.0";
    // The name is as long as a MAC, so an identifier of 6 bytes must still be tried as a name when
    // no MAC matches.
    auto sixLetters = sim::MakeWiredAdapter("0005", "EL90XB", "3Com EtherLink XL", kOtherMac);
    sixLetters.ip.address = "172.20.1.2";
    sixLetters.ip.mask = "255.255.0.0";
    auto printableMac = sim::MakeWiredAdapter("0006", "NE2000", "NE2000 Compatible", kPrintableMac);
    printableMac.ip.address = "10.1.1.1";
    printableMac.ip.mask = "255.255.255.0";
    auto nameLikeThatMac =
        sim::MakeWiredAdapter("0007", "ABCDEF", "Other Card", {0x00, 0x60, 0x08, 0x09, 0x09, 0x09});
    nameLikeThatMac.ip.address = "10.2.2.2";
    nameLikeThatMac.ip.mask = "255.255.255.0";
    builder.Family(sim::WindowsFamily::kWinXp)
        .Adapter(wired)
        .Adapter(wireless)
        .Adapter(addressless)
        .Adapter(unbound)
        .Adapter(sixLetters)
        .Adapter(printableMac)
        .Adapter(nameLikeThatMac);
    worldPath_ = WriteProcessWorld(builder);
    ASSERT_FALSE(worldPath_.empty());
  }

  // Asks with `idLength` bytes of `id`, which ends right at the guard page.
  StatusReply Ask(const std::string& id, std::int32_t idLength) const {
    // The guarded copy leaves out the string's own terminator, so a library that searched for one
    // beyond the given length would run into the closed page.
    const GuardedBytes guarded(id);
    EXPECT_NE(guarded.data(), nullptr);
    TextBuffer address;
    TextBuffer mask;
    StatusReply reply;
    reply.result = link.GetLocalNetStatus(guarded.data(), idLength, address.bytes, mask.bytes);
    // Checked in this helper so that each status read made through it also proves that bytes 16 to
    // 31 of both buffers were left alone.
    EXPECT_TRUE(address.TailUntouched() && mask.TailUntouched()) << "written past 16 bytes";
    reply.address = address.Text();
    reply.mask = mask.Text();
    return reply;
  }

  const GateLinkLibrary& link = GateLink();
  std::string worldPath_;
};

// The length is kept apart from the string, so a case can pass fewer bytes than the string holds.
struct IdCase {
  const char* what;
  std::string id;
  std::int32_t idLength;
  std::int32_t result;
  const char* address;
  const char* mask;
};

TEST_F(SimNetStatusTest, ReportsTheAdapterTheIdentifierNames) {
  // A result of 1 means that an adapter was found, even when it has no address to report. The
  // length decides what is compared: "PRISMATIC" with length 5 is read as "PRISM" and matches,
  // while "RTL8139" with length 3 is read as "RTL", which is only part of a name and gives 0.
  const IdCase cases[] = {
      {"wireless by MAC", MacBytes(kWirelessMac), 6, 1, "10.0.0.5", "255.0.0.0"},
      {"wired by MAC", MacBytes(kWiredMac), 6, 1, "192.168.100.200", "255.255.255.0"},
      {"service name", "PRISM", 5, 1, "10.0.0.5", "255.0.0.0"},
      {"service name in lower case", "prism", 5, 1, "10.0.0.5", "255.0.0.0"},
      {"service name in mixed case", "rtl8139", 7, 1, "192.168.100.200", "255.255.255.0"},
      {"terminator counted in the length", "PRISM\0"s, 6, 1, "10.0.0.5", "255.0.0.0"},
      {"six-letter service name that is no MAC", "EL90XB", 6, 1, "172.20.1.2", "255.255.0.0"},
      {"printable MAC wins over the same service name", "ABCDEF", 6, 1, "10.1.1.1",
       "255.255.255.0"},
      {"unterminated, length shorter than the text", "PRISMATIC", 5, 1, "10.0.0.5", "255.0.0.0"},
      {"only the first bytes of a known name", "RTL8139", 3, 0, "0.0.0.0", "0.0.0.0"},
      {"adapter without address", MacBytes(kAddresslessMac), 6, 1, "0.0.0.0", "0.0.0.0"},
      {"adapter without TCP/IP keeps its address hidden", "IRDA", 4, 1, "0.0.0.0", "0.0.0.0"},
      {"unknown MAC", MacBytes({0x00, 0x0C, 0x29, 0x01, 0x02, 0x03}), 6, 0, "0.0.0.0", "0.0.0.0"},
      {"unknown service name", "ATHEROS", 7, 0, "0.0.0.0", "0.0.0.0"},
      {"empty name", "\0\0\0"s, 3, 0, "0.0.0.0", "0.0.0.0"},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.what);
    const StatusReply reply = Ask(c.id, c.idLength);
    EXPECT_EQ(reply.result, c.result);
    EXPECT_EQ(reply.address, c.address);
    EXPECT_EQ(reply.mask, c.mask);
  }
}

TEST_F(SimNetStatusTest, MissingIdentifierOrBuffersAreAnsweredWithoutFault) {
  TextBuffer address;
  TextBuffer mask;
  // The buffers still hold X characters at this point, so the zeros must have been written by the
  // call that failed.
  EXPECT_EQ(link.GetLocalNetStatus("PRISM", 0, address.bytes, mask.bytes), 0);
  EXPECT_EQ(address.Text(), "0.0.0.0");
  EXPECT_EQ(mask.Text(), "0.0.0.0");
  EXPECT_EQ(link.GetLocalNetStatus("PRISM", -5, address.bytes, mask.bytes), 0);
  EXPECT_EQ(link.GetLocalNetStatus(nullptr, 6, address.bytes, mask.bytes), 0);
  EXPECT_EQ(address.Text(), "0.0.0.0");

  TextBuffer onlyMask;
  // A missing buffer turns the result into 0 although the adapter exists, so callers cannot take 0
  // to mean that the other buffer holds zeros.
  EXPECT_EQ(link.GetLocalNetStatus("PRISM", 5, nullptr, onlyMask.bytes), 0);
  EXPECT_EQ(onlyMask.Text(), "255.0.0.0") << "the buffer that was given is filled";
  TextBuffer onlyAddress;
  EXPECT_EQ(link.GetLocalNetStatus("PRISM", 5, onlyAddress.bytes, nullptr), 0);
  EXPECT_EQ(onlyAddress.Text(), "10.0.0.5");
  EXPECT_EQ(link.GetLocalNetStatus("PRISM", 5, nullptr, nullptr), 0);
  // These calls do not go through Ask, so the bytes behind the buffers are checked here.
  EXPECT_TRUE(onlyMask.TailUntouched() && onlyAddress.TailUntouched());
}

// Both bad texts are longer than a 16-byte buffer: the address has 22 characters and the mask 19.
// They are put in by rewriting the world file after SetUp.
TEST_F(SimNetStatusTest, MalformedSettingsInTheWorldNeverOverrunTheBuffers) {
  std::string error;
  ASSERT_TRUE(sim::WorldFile(worldPath_)
                  .Update(
                      [](sim::World& world) {
                        for (auto& adapter : world.adapters) {
                          if (adapter.serviceName == "PRISM")
                            adapter.ip.address = "10.0.0.5.and.much.more";
                          if (adapter.serviceName == "RTL8139") {
                            adapter.ip.address = "192.168.1.1";
                            adapter.ip.mask = "255.255.255.255.255";
                          }
                        }
                        return true;
                      },
                      error))
      << error;
  const StatusReply tooLong = Ask("PRISM", 5);
  EXPECT_EQ(tooLong.result, 1);
  EXPECT_EQ(tooLong.address, "0.0.0.0");
  EXPECT_EQ(tooLong.mask, "0.0.0.0");
  const StatusReply badMask = Ask("RTL8139", 7);
  EXPECT_EQ(badMask.address, "192.168.1.1");
  EXPECT_EQ(badMask.mask, "0.0.0.0");
}

TEST_F(SimNetStatusTest, EveryCallSeesTheWorldAsLastSaved) {
  // This first read matters: if the library kept the world in memory, the old address would now be
  // held and would come back after the update.
  EXPECT_EQ(Ask(MacBytes(kWirelessMac), 6).address, "10.0.0.5");
  std::string error;
  ASSERT_TRUE(sim::WorldFile(worldPath_)
                  .Update(
                      [](sim::World& world) {
                        sim::WirelessAdapter(world)->ip.address = "192.168.1.10";
                        sim::WirelessAdapter(world)->ip.mask = "255.255.255.0";
                        return true;
                      },
                      error))
      << error;
  const StatusReply reply = Ask(MacBytes(kWirelessMac), 6);
  EXPECT_EQ(reply.address, "192.168.1.10");
  EXPECT_EQ(reply.mask, "255.255.255.0");
}

TEST_F(SimNetStatusTest, PreparingAndReleasingMayBeRepeatedInAnyOrder) {
  // The release comes before the first InitSocket of this test, and the loops below repeat both
  // calls without pairing them. Each one has to report success.
  EXPECT_EQ(link.TerminateSocket(), 1) << "without a preparation first";
  for (int round = 0; round < 3; ++round) EXPECT_EQ(link.InitSocket(), 1);
  EXPECT_EQ(Ask("PRISM", 5).address, "10.0.0.5");
  for (int round = 0; round < 3; ++round) EXPECT_EQ(link.TerminateSocket(), 1);
  EXPECT_EQ(Ask("PRISM", 5).address, "10.0.0.5") << "a status read needs no preparation";
}

TEST_F(SimNetStatusTest, AnUnreadableWorldFindsNoAdapter) {
  // With the file gone, preparing fails with 0, but a status read still fills both buffers with
  // zeros.
  std::filesystem::remove(worldPath_);
  EXPECT_EQ(link.InitSocket(), 0);
  const StatusReply reply = Ask("PRISM", 5);
  EXPECT_EQ(reply.result, 0);
  EXPECT_EQ(reply.address, "0.0.0.0");
  EXPECT_EQ(reply.mask, "0.0.0.0");
}

}  // namespace
}  // namespace showcast::testing
