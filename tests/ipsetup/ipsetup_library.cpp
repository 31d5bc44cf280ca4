#include "tests/ipsetup/ipsetup_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace showcast::testing {
namespace {

template <typename Fn>
void Bind(void* handle, Fn& entry, const char* name) {
  entry = reinterpret_cast<Fn>(::dlsym(handle, name));
  ASSERT_NE(entry, nullptr) << name << " is not exported";
}

IpSetupLibrary LoadByName() {
  IpSetupLibrary library{};
  void* handle = ::dlopen(IPSETUP_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << ::dlerror();
  if (handle == nullptr) return library;
  Bind(handle, library.GetWindowsVersion, "NIC_GetWindowsVersion");
  Bind(handle, library.GetNicErrorCode, "NIC_GetNicErrorCode");
  Bind(handle, library.GetErrorMessage, "NIC_GetErrorMessage");
  Bind(handle, library.GetNicIPAddressInfo, "NIC_GetNicIPAddressInfo");
  Bind(handle, library.GetNicIPAddress, "NIC_GetNicIPAddress");
  Bind(handle, library.OpenConfigMgr, "NIC_OpenConfigMgr");
  Bind(handle, library.CloseConfigMgr, "NIC_CloseConfigMgr");
  Bind(handle, library.SpecifyNicAdapter, "NIC_SpecifyNicAdapter");
  Bind(handle, library.EnableDHCP, "NIC_EnableDHCP");
  Bind(handle, library.EnableStaticIP, "NIC_EnableStaticIP");
  Bind(handle, library.SetGateways, "NIC_SetGateways");
  Bind(handle, library.OpenDeviceMgr, "NIC_OpenDeviceMgr");
  Bind(handle, library.CloseDeviceMgr, "NIC_CloseDeviceMgr");
  Bind(handle, library.GetActiveNICs, "NIC_GetActiveNICs");
  Bind(handle, library.AdapterIsDisable, "NIC_AdapterIsDisable");
  Bind(handle, library.ChangeNicStatus, "NIC_ChangeNicStatus");
  Bind(handle, library.PropertyChange, "NIC_PropertyChange");
  Bind(handle, library.GetMACAddress, "NIC_GetMACAddress");
  Bind(handle, library.EnableDHCP9x, "NIC_EnableDHCP9x");
  Bind(handle, library.EnableStaticIP9x, "NIC_EnableStaticIP9x");
  Bind(handle, library.GetDHCPStatusforMe, "NIC_GetDHCPStatusforMe");
  Bind(handle, library.NicIpReleaseAddress, "NIC_NicIpReleaseAddress");
  Bind(handle, library.NicIpRenewAddress, "NIC_NicIpRenewAddress");
  return library;
}

}  // namespace

const IpSetupLibrary& IpSetup() {
  static const IpSetupLibrary library = LoadByName();
  return library;
}

}  // namespace showcast::testing
