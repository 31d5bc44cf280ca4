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

#ifdef __cplusplus
}
#endif

#endif
