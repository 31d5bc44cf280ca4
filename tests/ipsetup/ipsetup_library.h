// libIpSetup.so as the program reaches it: loaded by file name, every entry bound by its name.
#pragma once

#include "ipsetup/ipsetup_api.h"

namespace showcast::testing {

struct IpSetupLibrary {
  decltype(&::NIC_GetWindowsVersion) GetWindowsVersion;
  decltype(&::NIC_GetNicErrorCode) GetNicErrorCode;
  decltype(&::NIC_GetErrorMessage) GetErrorMessage;
  decltype(&::NIC_GetNicIPAddressInfo) GetNicIPAddressInfo;
  decltype(&::NIC_GetNicIPAddress) GetNicIPAddress;
  decltype(&::NIC_OpenConfigMgr) OpenConfigMgr;
  decltype(&::NIC_CloseConfigMgr) CloseConfigMgr;
  decltype(&::NIC_SpecifyNicAdapter) SpecifyNicAdapter;
  decltype(&::NIC_EnableDHCP) EnableDHCP;
  decltype(&::NIC_EnableStaticIP) EnableStaticIP;
  decltype(&::NIC_SetGateways) SetGateways;
  decltype(&::NIC_OpenDeviceMgr) OpenDeviceMgr;
  decltype(&::NIC_CloseDeviceMgr) CloseDeviceMgr;
  decltype(&::NIC_GetActiveNICs) GetActiveNICs;
  decltype(&::NIC_AdapterIsDisable) AdapterIsDisable;
  decltype(&::NIC_ChangeNicStatus) ChangeNicStatus;
  decltype(&::NIC_PropertyChange) PropertyChange;
  decltype(&::NIC_GetMACAddress) GetMACAddress;
  decltype(&::NIC_EnableDHCP9x) EnableDHCP9x;
  decltype(&::NIC_EnableStaticIP9x) EnableStaticIP9x;
  decltype(&::NIC_GetDHCPStatusforMe) GetDHCPStatusforMe;
  decltype(&::NIC_NicIpReleaseAddress) NicIpReleaseAddress;
  decltype(&::NIC_NicIpRenewAddress) NicIpRenewAddress;
};

// The library loaded by its file name once for this process, every entry bound by name; a
// fatal test failure names an entry the library does not export.
const IpSetupLibrary& IpSetup();

}  // namespace showcast::testing
