/*
 * Checks through the W32N calls that a machine with neither a simulated world nor NetworkManager
 * reports the NT family, major version 5, and gives no adapter when listing, looking up a subkey
 * or opening.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "outside/ndis/ndis_api.h"

namespace {

TEST(LinuxBackendTest, WithoutAWorldOrNetworkManagerTheMachineIsNtWithNoAdapters) {
  ASSERT_EQ(std::getenv("SHOWCAST_WORLD"), nullptr) << "this test needs no world";
  ASSERT_NE(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"), nullptr) << "this test needs a bus of its own";
  EXPECT_NE(W32N_IsWindowsNT(), 0);
  EXPECT_EQ(W32N_IsWindows95(), 0);
  EXPECT_EQ(W32N_OSGetPlatformVersion(W32N_PLATFORM_MAJOR), 5);
  W32N_AdapterRegistryInfo info{};
  EXPECT_NE(W32N_GetFirstAdapterRegistryInfo(&info), 0);
  EXPECT_NE(W32N_GetAdapterRegistryInfo(&info, "0000"), 0);
  EXPECT_EQ(W32N_OpenAdapterA("\\Device\\eth0"), W32N_INVALID_HANDLE);
}

}  // namespace
