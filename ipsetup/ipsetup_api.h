/* The IP configuration library's C interface: every function returns 1 on success and 0 on
 * failure (NIC_GetNicErrorCode excepted) and leaves a process-wide error code. Records are
 * caller-owned byte buffers of the sizes below. */
#ifndef SHOWCAST_IPSETUP_API_H
#define SHOWCAST_IPSETUP_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Records cross this interface as void*, so the compiler cannot check their size; a caller's
   buffer has to be sized from these byte counts. */
#define NIC_INFO_RECORD_SIZE 590
#define NIC_DEVICE_RECORD_SIZE 528

/* Version codes. */
#define NIC_VERSION_WIN9X 1
/* The codes are labels and not an ordering: a test such as code >= NIC_VERSION_WIN2000 would also
   take in Windows ME, which is 4. */
#define NIC_VERSION_WIN2000 2
#define NIC_VERSION_WINXP 3
#define NIC_VERSION_WINME 4

int32_t NIC_GetWindowsVersion(int32_t* versionCode);
int32_t NIC_GetNicErrorCode(void);
int32_t NIC_GetErrorMessage(char* buffer, uint32_t bufferSize);
int32_t NIC_GetNicIPAddressInfo(void* records, uint32_t capacity, uint32_t* count);
int32_t NIC_GetNicIPAddress(const uint8_t* mac, char* address, char* mask);
int32_t NIC_OpenConfigMgr(void);
int32_t NIC_CloseConfigMgr(void);
/* Names the adapter for the session calls that follow, since NIC_EnableDHCP, NIC_EnableStaticIP
   and NIC_SetGateways have no parameter for it. */
int32_t NIC_SpecifyNicAdapter(const char* macText);
int32_t NIC_EnableDHCP(void);
int32_t NIC_EnableStaticIP(const char* address, const char* mask);
int32_t NIC_SetGateways(const char* gateway);

int32_t NIC_OpenDeviceMgr(void);
int32_t NIC_CloseDeviceMgr(void);
int32_t NIC_GetActiveNICs(void* records, uint32_t capacity, uint32_t* count);
int32_t NIC_AdapterIsDisable(void* record, uint32_t* state);
int32_t NIC_ChangeNicStatus(void* record, uint32_t wantedState);
int32_t NIC_PropertyChange(void* record);
int32_t NIC_GetMACAddress(const void* record, uint8_t* macAndZero);
/* The 9x calls take a device record or driver key directly, where the session calls above rely on
   the adapter selected before. */
int32_t NIC_EnableDHCP9x(const void* record);
int32_t NIC_EnableStaticIP9x(const void* record, const char* address, const char* mask,
                             const char* gateway);
int32_t NIC_GetDHCPStatusforMe(const char* adapterKey, uint32_t* dhcpFlag);
int32_t NIC_NicIpReleaseAddress(const char* macText);
int32_t NIC_NicIpRenewAddress(const char* macText);

#ifdef __cplusplus
}
#endif

#endif
