/*
 * Loads the IpSetup shared library once per process and hands out a table of its entry points.
 * LoadByName opens the library and passes each exported name, with the table field it fills, to
 * BindEntry; IpSetup keeps the finished table in a static, so every caller shares one load and one
 * set of pointers.
 */
#include "tests/ipsetup/ipsetup_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/support/bound_entry.h"

namespace showcast::testing {
namespace {

IpSetupLibrary LoadByName() {
  IpSetupLibrary library{};
  // RTLD_NOW resolves all function references at load, so an unresolved one fails here and not at
  // a later call.
  void* handle = ::dlopen(IPSETUP_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << ::dlerror();
  // The table was value-initialised, so after a failed load each pointer is null, which callers
  // can test before calling.
  if (handle == nullptr) return library;
  BindEntry(handle, "NIC_GetWindowsVersion", library.GetWindowsVersion);
  BindEntry(handle, "NIC_GetNicErrorCode", library.GetNicErrorCode);
  BindEntry(handle, "NIC_GetErrorMessage", library.GetErrorMessage);
  BindEntry(handle, "NIC_GetNicIPAddressInfo", library.GetNicIPAddressInfo);
  BindEntry(handle, "NIC_GetNicIPAddress", library.GetNicIPAddress);
  BindEntry(handle, "NIC_OpenConfigMgr", library.OpenConfigMgr);
  BindEntry(handle, "NIC_CloseConfigMgr", library.CloseConfigMgr);
  BindEntry(handle, "NIC_SpecifyNicAdapter", library.SpecifyNicAdapter);
  BindEntry(handle, "NIC_EnableDHCP", library.EnableDHCP);
  BindEntry(handle, "NIC_EnableStaticIP", library.EnableStaticIP);
  BindEntry(handle, "NIC_SetGateways", library.SetGateways);
  BindEntry(handle, "NIC_OpenDeviceMgr", library.OpenDeviceMgr);
  BindEntry(handle, "NIC_CloseDeviceMgr", library.CloseDeviceMgr);
  BindEntry(handle, "NIC_GetActiveNICs", library.GetActiveNICs);
  BindEntry(handle, "NIC_AdapterIsDisable", library.AdapterIsDisable);
  BindEntry(handle, "NIC_ChangeNicStatus", library.ChangeNicStatus);
  BindEntry(handle, "NIC_PropertyChange", library.PropertyChange);
  BindEntry(handle, "NIC_GetMACAddress", library.GetMACAddress);
  BindEntry(handle, "NIC_EnableDHCP9x", library.EnableDHCP9x);
  BindEntry(handle, "NIC_EnableStaticIP9x", library.EnableStaticIP9x);
  BindEntry(handle, "NIC_GetDHCPStatusforMe", library.GetDHCPStatusforMe);
  BindEntry(handle, "NIC_NicIpReleaseAddress", library.NicIpReleaseAddress);
  BindEntry(handle, "NIC_NicIpRenewAddress", library.NicIpRenewAddress);
  return library;
}

}  // namespace

const IpSetupLibrary& IpSetup() {
  // The handle is not kept or closed, so the library stays loaded and the pointers stay valid.
  static const IpSetupLibrary library = LoadByName();
  return library;
}

}  // namespace showcast::testing
