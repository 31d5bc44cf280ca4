/* The NDIS request library: finds network adapters, opens them by device name and passes NDIS
   information requests to their drivers from user mode. C linkage; errors are results. */
#ifndef SHOWCAST_OUTSIDE_NDIS_API_H
#define SHOWCAST_OUTSIDE_NDIS_API_H

#include <stdint.h>

#define W32N_INVALID_HANDLE (-1)
#define W32N_TEXT_SIZE 260

#define W32N_REQUEST_QUERY 0u
#define W32N_REQUEST_SET 1u

/* Arguments of W32N_OSGetPlatformVersion. */
#define W32N_PLATFORM_ID 1    /* 1 Windows 95/98/ME, 2 NT family */
#define W32N_PLATFORM_MAJOR 2 /* major version: 4 on 95/98/ME and NT 4.0, 5 on 2000 and XP */
#define W32N_PLATFORM_MINOR 3

/* NDIS status values the simulated drivers answer with; 0 is success. */
#define W32N_STATUS_SUCCESS 0x00000000u
#define W32N_STATUS_NOT_SUPPORTED 0xC00000BBu
#define W32N_STATUS_INVALID_LENGTH 0xC0010014u
#define W32N_STATUS_INVALID_DATA 0xC0010015u
#define W32N_STATUS_BUFFER_TOO_SHORT 0xC0010016u
#define W32N_STATUS_FAILURE 0xC0000001u

#pragma pack(push, 1)

/* Three zero-terminated texts: the description, a second text and the service name. */
typedef struct W32N_AdapterRegistryInfo {
  char description[W32N_TEXT_SIZE];
  char auxText[W32N_TEXT_SIZE];
  char serviceName[W32N_TEXT_SIZE];
} W32N_AdapterRegistryInfo;

/* One information request. The original 32-bit record held a 4-byte buffer address at offset 28
   and was 44 bytes; here `buffer` is 8 bytes wide so it can hold a 64-bit address, which moves
   bufferLength to 36, bytesDone to 40, bytesNeeded to 44 and makes the record 48 bytes. */
typedef struct W32N_NdisRequest {
  uint8_t reserved[20];
  uint32_t requestType;
  uint32_t oid;
  uint64_t buffer;
  uint32_t bufferLength;
  uint32_t bytesDone;
  uint32_t bytesNeeded;
} W32N_NdisRequest;

#pragma pack(pop)

/* The wait block is 20 bytes; its last 4 bytes (offset 16, little-endian) hold an event handle
   from W32N_CreateEvent, which W32N_MakeNdisRequest signals when the request completes. */
#define W32N_WAIT_BLOCK_SIZE 20
#define W32N_WAIT_BLOCK_EVENT_OFFSET 16

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero on the NT family. */
int32_t W32N_IsWindowsNT(void);
/* Non-zero on Windows 95 (not 98 or ME). */
int32_t W32N_IsWindows95(void);
/* One number of the platform version selected by `which` (W32N_PLATFORM_*); 0 for others. */
int32_t W32N_OSGetPlatformVersion(int32_t which);
/* 0 when `info` was filled for the adapter whose network class subkey is `subkeyName`. */
int32_t W32N_GetAdapterRegistryInfo(W32N_AdapterRegistryInfo* info, const char* subkeyName);
/* 0 when `info` was filled with the first adapter; restarts the adapter list. */
int32_t W32N_GetFirstAdapterRegistryInfo(W32N_AdapterRegistryInfo* info);
/* 0 when `info` was filled with the adapter after the one delivered last. */
int32_t W32N_GetNextAdapterRegistryInfo(W32N_AdapterRegistryInfo* info);
/* A handle to the adapter with that device name, or W32N_INVALID_HANDLE. */
int32_t W32N_OpenAdapterA(const char* deviceName);
/* Passes `request` to the adapter's driver; 0 when the driver completed it (bytesDone and
   bytesNeeded filled), else the driver's status. `waitForCompletion` non-zero blocks until done. */
uint32_t W32N_MakeNdisRequest(int32_t handle, W32N_NdisRequest* request, uint8_t* waitBlock,
                              int32_t waitForCompletion);
/* Non-zero when the handle was open and is now closed. */
int32_t W32N_CloseAdapter(int32_t handle);
/* A new manual-reset, unsignalled event handle, or 0 when none can be made. */
uint32_t W32N_CreateEvent(void);
/* Non-zero when the event is signalled; 0 also for an unknown handle. */
int32_t W32N_IsEventSet(uint32_t event);
/* Non-zero when the event existed and is now released. */
int32_t W32N_CloseEvent(uint32_t event);

#ifdef __cplusplus
}
#endif

#endif
