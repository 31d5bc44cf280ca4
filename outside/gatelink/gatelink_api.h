/* The gateway link library as the program reaches it: C linkage, results as 32-bit integers. */
#ifndef SHOWCAST_GATELINK_API_H
#define SHOWCAST_GATELINK_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Prepares the library for the calls below; 1 when its platform can be read, else 0. Any number
   of calls. */
int32_t Init_Socket(void);

/* Releases what Init_Socket prepared; 1. Any number of calls, also without Init_Socket. */
int32_t Terminate_Socket(void);

/* Writes the adapter's IPv4 address and mask as dotted text into `address` and `mask` (16 bytes
   each), "0.0.0.0" for an adapter without address or not found; 1 when the adapter was found
   and both buffers were given, else 0.
   `adapterId` is its 6 MAC bytes or its service name, `idLength` bytes long. */
int32_t GetLocalNetStatus(const void* adapterId, int32_t idLength, char* address, char* mask);

/* Tells the gateway whose MAC is `gatewayMac` (12 hexadecimal digits) its new address and mask
   (dotted texts), channel-and-mode code, SSID and WEP key (`wepKeyLength` 0, 5 or 13 bytes),
   authorised by `password`. 1 when the gateway accepted, -1 when it refused the password; any
   other value means no confirmation: 0 no answer within the bound, -2 arguments that cannot be
   sent (nothing was), -3 the gateway could not use the settings. `callKind` travels as given. */
int32_t SetKRVInfo(const char* gatewayMac, const char* address, const char* mask,
                   int32_t channelModeCode, const char* password, const char* ssid,
                   const uint8_t* wepKey, int32_t wepKeyLength, int32_t callKind);

#ifdef __cplusplus
}
#endif

#endif
