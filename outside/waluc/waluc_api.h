/* The ORiNOCO client API: the card's stored configuration profiles, its current state on the air
   and its scan results. C linkage; every function returns 0 on success or a WL_* error. */
#ifndef SHOWCAST_OUTSIDE_WALUC_API_H
#define SHOWCAST_OUTSIDE_WALUC_API_H

#include <stdint.h>

#define WL_SUCCESS 0
#define WL_NO_DRIVER 1    /* no ORiNOCO card or driver answers */
#define WL_BAD_ARGUMENT 2 /* a null pointer, a buffer too small or a malformed request */
#define WL_NO_PROFILE 3   /* no profile with that number or handle */
#define WL_NO_MORE 4      /* past the last profile or network */

#define WL_TEXT_SIZE 256

/* Requests: the first word names the request, the second its size in bytes. */
#define WL_QUALITY_REQUEST 5
#define WL_QUALITY_REQUEST_SIZE 32
#define WL_QUALITY_CLASS_OFFSET 20
#define WL_ENCRYPTION_REQUEST 12
#define WL_ENCRYPTION_REQUEST_SIZE 160
#define WL_ENCRYPTION_DEFAULT_KEY_OFFSET 12
#define WL_ENCRYPTION_KEYS_OFFSET 16
#define WL_ENCRYPTION_KEY_ENTRY_SIZE 36 /* a length word, then up to 32 key bytes */
#define WL_SCAN_RESULT_REQUEST 10
#define WL_SCAN_RESULT_REQUEST_SIZE 112
#define WL_SCAN_CHANNEL_OFFSET 8
#define WL_SCAN_BSSID_OFFSET 28
#define WL_SCAN_FLAGS_OFFSET 40
#define WL_SCAN_SSID_OFFSET 44
#define WL_SCAN_FLAG_INFRASTRUCTURE 0x01
#define WL_SCAN_FLAG_AD_HOC 0x02

/* Port status values. */
#define WL_PORT_DISABLED 1
#define WL_PORT_SEARCHING 2
#define WL_PORT_CONNECTED_BSS 3
#define WL_PORT_CONNECTED_IBSS 4
#define WL_PORT_OUT_OF_RANGE 5

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the client reaches the ORiNOCO driver. */
int32_t WLConnect(void);
/* Ends the client's session with the driver. */
int32_t WLDisconnect(void);
/* The channel the card is on now (0 without a network). */
int32_t WLChannelGet(uint32_t* channel);
/* The range of channels the card supports. */
int32_t WLDAISupRangeGet(uint32_t* lowestChannel, uint32_t* highestChannel);
/* The driver's interface variant and version. */
int32_t WLDAICompatibilityGet(uint32_t* variant, uint32_t* version);
/* The active profile's desired SSID as text in a buffer of *size bytes; *size becomes its length.
 */
int32_t WLDesiredSSIDGet(char* ssid, uint32_t* size);
/* Sets the active profile's desired SSID from `length` bytes and applies it. */
int32_t WLDesiredSSIDSet(const char* ssid, uint32_t length);
/* The SSID of the network the card is in (empty without one), as WLDesiredSSIDGet. */
int32_t WLCurrentSSIDGet(char* ssid, uint32_t* size);
/* The current transmit rate in Mbit/s: 1, 2, 6 (for 5.5) or 11. */
int32_t WLCurrentTXRateGet(uint32_t* rateMbps);
/* The BSSID of the network the card is in (zeros without one), 6 bytes. */
int32_t WLCurrentBSSIDGet(uint8_t* bssid);
/* The port status, WL_PORT_*. */
int32_t WLPortStatusGet(uint32_t* status);
/* Fills a quality request (WL_QUALITY_REQUEST) with the quality class 1-6. */
int32_t WLCommunicationsQualityGet(void* request);
/* The number of access points heard. */
int32_t WLScanAPGet(uint32_t* count);
/* Fills a scan result request with access point `number` (1-based). */
int32_t WLScanAPResultGet(void* request, uint32_t number);
/* The number of networks heard. */
int32_t WLScanNetworkGet(uint32_t* count);
/* Fills a scan result request (WL_SCAN_RESULT_REQUEST) with network `number` (1-based). */
int32_t WLScanNetworkResultGet(void* request, uint32_t number);
/* Reloads the stored profiles and makes the active profile the current one. */
int32_t WLInitializeProfiles(void);
/* Stores a new profile named `configName` with default settings; its handle into *handle. */
int32_t WLProfileIns(const char* configName, uint32_t* handle);
/* Removes the profile with that handle; the active profile cannot be removed. */
int32_t WLProfileDel(uint32_t handle);
/* Makes the profile with that number or handle the current one, with its stored settings. */
int32_t WLCurrentProfileGet(uint32_t numberOrHandle);
/* The active profile's handle. */
int32_t WLActiveProfileGet(uint32_t* handle);
/* The current profile's channel. */
int32_t WLCurrentProfileChannelGet(uint32_t* channel);
/* Sets the current profile's channel. */
int32_t WLCurrentProfileChannelSet(uint32_t channel);
/* Makes the profile with the number or handle at `handle` active and current and applies it. */
int32_t WLActiveProfileSet(uint32_t* handle);
/* The current profile's desired SSID, as WLDesiredSSIDGet. */
int32_t WLCurrentProfileDesiredSSIDGet(char* ssid, uint32_t* size);
/* Sets the current profile's desired SSID from `length` bytes (at most 32). */
int32_t WLCurrentProfileDesiredSSIDSet(const char* ssid, uint32_t length);
/* The current profile's port type (1 network, 3 ad hoc demo). */
int32_t WLCurrentProfilePortTypeGet(uint32_t* portType);
/* The current profile's create-IBSS setting: 0 join networks, 1 create an ad hoc network. */
int32_t WLCurrentProfileCreateIBSSGet(uint32_t* createIbss);
/* The current profile's power management: 1 on, 0 off. */
int32_t WLCurrentProfilePMEnabledGet(uint32_t* enabled);
/* Sets the current profile's power management. */
int32_t WLCurrentProfilePMEnabledSet(uint32_t enabled);
/* Sets the current profile's create-IBSS setting (0 or 1). */
int32_t WLCurrentProfileCreateIBSSSet(uint32_t createIbss);
/* Fills an encryption request (WL_ENCRYPTION_REQUEST) with the default key and the four keys. */
int32_t WLCurrentProfileEncryptionGet(void* request);
/* Stores the default key and the four keys of an encryption request in the current profile. */
int32_t WLCurrentProfileEncryptionSet(const void* request);
/* Whether the current profile encrypts: 1 on, 0 off. */
int32_t WLCurrentProfileEncryptedGet(uint32_t* encrypted);
/* Switches the current profile's encryption on (1) or off (0). */
int32_t WLCurrentProfileEncryptedSet(uint32_t encrypted);
/* The configuration name of the profile with that number or handle, as WLDesiredSSIDGet. */
int32_t WLConfigNameGet(uint32_t numberOrHandle, char* name, uint32_t* size);
/* The first profile's handle; 0 and WL_NO_MORE without profiles. */
int32_t WLFirstProfileHandleGet(uint32_t* handle);
/* The handle after `handle`; 0 and WL_NO_MORE after the last. */
int32_t WLNextProfileHandleGet(uint32_t handle, uint32_t* next);
/* The current profile's 1-based number. */
int32_t WLCurrentProfileNumberGet(uint32_t* number);

#ifdef __cplusplus
}
#endif

#endif
