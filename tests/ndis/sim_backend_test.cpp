/*
 * Runs the W32N calls against simulated PCs. Each test describes a PC with a WorldBuilder,
 * publishes it through WriteProcessWorld and only then calls the API, so the world must be written
 * before the first W32N call. The tests follow an adapter from its registry entry through its
 * device name to an open handle, and from there a request to the driver chosen by the card's kind.
 * Return conventions differ: the registry calls give 0 for success, while closing an adapter or
 * event gives 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/ndis/ndis_api.h"
#include "sim/world_file.h"
#include "tests/sim/scripted_driver.h"
#include "tests/sim/world_env.h"

namespace showcast::ndis {
namespace {

using sim::WindowsFamily;

// The order of the adapters matters: the wired one takes subkey 0000 and the scripted wireless
// card 0001, and the listing test expects them in that order.
void WriteWorld(WindowsFamily family, std::int32_t major, std::int32_t minor) {
  sim::WorldBuilder builder;
  builder.Family(family).Version(major, minor);
  builder.Adapter(sim::MakeWiredAdapter("0000", "E100B", "Intel PRO/100", {1, 2, 3, 4, 5, 6}));
  auto card =
      sim::MakeWirelessAdapter("0001", "WLAN1", "Wireless card", {}, testing::kScriptedKind);
  // The key is the request's OID in decimal and the value is hex text, so a query for 65814
  // returns the four bytes 1, 2, 3, 4.
  card.card->settings["answers"]["65814"] = "01020304";
  builder.Adapter(card);
  testing::WriteProcessWorld(builder);
}

TEST(SimBackendTest, ReportsTheWorldsWindowsVersion) {
  struct Case {
    WindowsFamily family;
    std::int32_t major, minor;
    int nt, win95, platformId;
  };
  // Only version 4.0 counts as Windows 95; 4.10 and 4.90 answer 0 to both the NT and the 95
  // question. The platform id is 2 for the NT families and 1 for the others.
  const Case cases[] = {
      {WindowsFamily::kWinXp, 5, 1, 1, 0, 2},  {WindowsFamily::kWin2000, 5, 0, 1, 0, 2},
      {WindowsFamily::kWin9x, 4, 0, 0, 1, 1},  {WindowsFamily::kWin9x, 4, 10, 0, 0, 1},
      {WindowsFamily::kWinMe, 4, 90, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    WriteWorld(c.family, c.major, c.minor);
    EXPECT_EQ(W32N_IsWindowsNT(), c.nt);
    EXPECT_EQ(W32N_IsWindows95(), c.win95);
    EXPECT_EQ(W32N_OSGetPlatformVersion(W32N_PLATFORM_ID), c.platformId);
    EXPECT_EQ(W32N_OSGetPlatformVersion(W32N_PLATFORM_MAJOR), c.major);
    EXPECT_EQ(W32N_OSGetPlatformVersion(W32N_PLATFORM_MINOR), c.minor);
  }
}

TEST(SimBackendTest, AdaptersAreFoundBySubkeyAndInListOrder) {
  WriteWorld(WindowsFamily::kWinXp, 5, 1);
  W32N_AdapterRegistryInfo info{};
  EXPECT_EQ(W32N_GetAdapterRegistryInfo(&info, "0001"), 0);
  EXPECT_STREQ(info.serviceName, "WLAN1");
  EXPECT_NE(W32N_GetAdapterRegistryInfo(&info, "0002"), 0);

  std::vector<std::string> services;
  // Zero means an entry was filled in, so the loop ends at the first nonzero result, after the
  // last adapter.
  for (int more = W32N_GetFirstAdapterRegistryInfo(&info); more == 0;
       more = W32N_GetNextAdapterRegistryInfo(&info)) {
    services.emplace_back(info.serviceName);
  }
  EXPECT_EQ(services, (std::vector<std::string>{"E100B", "WLAN1"}));
  ASSERT_EQ(W32N_GetFirstAdapterRegistryInfo(&info), 0) << "first restarts the list";
  EXPECT_STREQ(info.serviceName, "E100B");
}

TEST(SimBackendTest, DeviceNamesFollowTheFamily) {
  struct Case {
    WindowsFamily family;
    std::int32_t major, minor;
    const char* deviceName;
    bool opens;
  };
  const Case cases[] = {
      {WindowsFamily::kWinXp, 5, 1, "\\Device\\WLAN1", true},
      {WindowsFamily::kWinXp, 5, 1, "\\DEVICE\\wlan1", true},
      {WindowsFamily::kWinXp, 5, 1, "WLAN1", false},
      {WindowsFamily::kWinXp, 5, 1, "\\Device\\WLAN2", false},
      {WindowsFamily::kWin9x, 4, 10, "WLAN1", true},
      {WindowsFamily::kWin9x, 4, 0, "\"WLAN1\"", true},
      {WindowsFamily::kWin9x, 4, 10, "\\Device\\WLAN1", false},
      {WindowsFamily::kWinMe, 4, 90, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deviceName);
    WriteWorld(c.family, c.major, c.minor);
    const std::int32_t handle = W32N_OpenAdapterA(c.deviceName);
    EXPECT_EQ(handle != W32N_INVALID_HANDLE, c.opens);
    if (handle != W32N_INVALID_HANDLE) {
      EXPECT_EQ(W32N_CloseAdapter(handle), 1);
    }
  }
}

TEST(SimBackendTest, RequestsGoToTheCardsDriverAndSignalTheWaitEvent) {
  WriteWorld(WindowsFamily::kWinXp, 5, 1);
  const std::int32_t card = W32N_OpenAdapterA("\\Device\\WLAN1");
  const std::int32_t wired = W32N_OpenAdapterA("\\Device\\E100B");
  ASSERT_NE(card, W32N_INVALID_HANDLE);
  ASSERT_NE(wired, W32N_INVALID_HANDLE);

  std::uint8_t version[4] = {};
  W32N_NdisRequest request{};
  request.requestType = W32N_REQUEST_QUERY;
  request.oid = 65814;
  request.buffer = reinterpret_cast<std::uintptr_t>(version);
  request.bufferLength = sizeof version;
  std::uint8_t waitBlock[W32N_WAIT_BLOCK_SIZE] = {};
  const std::uint32_t event = W32N_CreateEvent();
  ASSERT_NE(event, 0u);
  // The wait block is a plain byte array that carries the event handle at a fixed offset; memcpy
  // avoids an unaligned write.
  std::memcpy(waitBlock + W32N_WAIT_BLOCK_EVENT_OFFSET, &event, sizeof event);

  EXPECT_EQ(W32N_MakeNdisRequest(card, &request, waitBlock, 1), W32N_STATUS_SUCCESS);
  EXPECT_EQ(request.bytesDone, 4u);
  // The last byte of the scripted answer 01020304, which shows that the whole answer reached the
  // caller's buffer.
  EXPECT_EQ(version[3], 4);
  EXPECT_EQ(W32N_IsEventSet(event), 1);
  EXPECT_EQ(W32N_CloseEvent(event), 1);
  // A closed event reads as not set, although it was set just before.
  EXPECT_EQ(W32N_IsEventSet(event), 0);

  // 65814 is included because the wireless card does answer it, so the refusal here comes from the
  // adapter and not from the OID.
  for (std::uint32_t oid : {65814u, 0x01010102u, 0xFF010199u}) {
    request.oid = oid;
    EXPECT_NE(W32N_MakeNdisRequest(wired, &request, nullptr, 1), W32N_STATUS_SUCCESS)
        << "an adapter without a wireless card rejects every request";
  }
  // The card has a driver but no scripted answer for this OID.
  request.oid = 12345;
  EXPECT_EQ(W32N_MakeNdisRequest(card, &request, nullptr, 1), W32N_STATUS_NOT_SUPPORTED);

  EXPECT_EQ(W32N_CloseAdapter(card), 1);
  // A handle can be closed once; the second close reports 0 and requests on the stale handle fail.
  EXPECT_EQ(W32N_CloseAdapter(card), 0);
  EXPECT_NE(W32N_MakeNdisRequest(card, &request, nullptr, 1), W32N_STATUS_SUCCESS);
  EXPECT_EQ(W32N_CloseAdapter(wired), 1);
}

TEST(SimBackendTest, CardOfAKindWithoutDriverRejectsRequests) {
  sim::WorldBuilder builder;
  builder.Family(WindowsFamily::kWinXp)
      .Adapter(sim::MakeWirelessAdapter("0000", "ATM1", "Atmel card", {}, "no-such-kind"));
  testing::WriteProcessWorld(builder);
  const std::int32_t handle = W32N_OpenAdapterA("\\Device\\ATM1");
  // Opening depends only on the adapter being listed; the missing driver shows up first when a
  // request is made.
  ASSERT_NE(handle, W32N_INVALID_HANDLE);
  std::uint8_t buffer[4] = {};
  W32N_NdisRequest request{};
  request.oid = 65814;
  request.buffer = reinterpret_cast<std::uintptr_t>(buffer);
  request.bufferLength = sizeof buffer;
  EXPECT_EQ(W32N_MakeNdisRequest(handle, &request, nullptr, 1), W32N_STATUS_NOT_SUPPORTED);
  W32N_CloseAdapter(handle);
}

}  // namespace
}  // namespace showcast::ndis
