/* The WLAN_* interface every card library exports with C linkage. Records are caller-owned byte
   buffers of the sizes below (layouts in cardlib/wlan_records.h); results are 32-bit, 0 meaning
   failure unless a function's comment says otherwise. */
#ifndef SHOWCAST_CARDLIB_WLAN_API_H
#define SHOWCAST_CARDLIB_WLAN_API_H

#include <stdint.h>

#define WLAN_ADAPTER_DESCRIPTOR_SIZE 1040
#define WLAN_NETWORK_RECORD_SIZE 67
#define WLAN_WEP_RECORD_SIZE 318
#define WLAN_SURVEY_ENTRY_SIZE 46
#define WLAN_VERSION_RECORD_SIZE 13
#define WLAN_MAC_RECORD_SIZE 18
#define WLAN_SETTINGS_RECORD_SIZE 1165
#define WLAN_PROFILE_LIST_MIN_SIZE 521

#define WLAN_SETTINGS_PROFILE 0u
#define WLAN_SETTINGS_DRIVER 1u

#ifdef __cplusplus
extern "C" {
#endif

/* Clears the 4 bytes at `state`; non-zero. */
int32_t WLAN_DLL_Initialize(void* state);
/* Result has no meaning. */
int32_t WLAN_Enum_Device(void* unused);
/* Finds and opens the library's adapter and describes it; 0 when none is present. */
int32_t WLAN_Open_Adapter(void* adapterDescriptor);
/* Closes the adapter handle; 1. */
int32_t WLAN_Close_Adapter(void);
/* Reads the card's network settings and state into a NetworkRecord. */
int32_t WLAN_Get_Info(void* networkRecord);
/* Puts the card on the network a NetworkRecord describes. */
int32_t WLAN_Set_Config(void* networkRecord);
/* Reads the card's WEP settings into a WepRecord. */
int32_t WLAN_Get_WEP_Info(void* wepRecord);
/* Applies a WepRecord's WEP settings. */
int32_t WLAN_Set_WEP_Config(void* wepRecord);
/* Starts or arms a site survey. */
int32_t WLAN_Start_Site_Survey(void);
/* Ends or disarms a site survey; 1. */
int32_t WLAN_Stop_Site_Survey(void);
/* Writes at most *count SurveyEntry rows and sets *count to the number written; a non-zero
   `freshScan` asks for a new scan. */
int32_t WLAN_Get_Site_Survey(void* surveyEntries, uint32_t* count, uint8_t freshScan);
/* Always 0. */
int32_t WLAN_Get_Site_Survey_Status(void* unused);
/* Signed link speed in the library's own unit (see each library). */
int32_t WLAN_Get_Link_Speed(void);
/* 1 when connected, 0 when not. */
int32_t WLAN_Get_Link_State(void);
/* Restarts the card with its current settings. */
int32_t WLAN_DeviceBoot(void);
/* Reads driver and firmware versions into a VersionRecord. */
int32_t WLAN_Get_Version_Info(void* versionRecord);
/* Reads the MAC address (and card identity) into a MacRecord. */
int32_t WLAN_Get_Mac_Info(void* macRecord);
/* Result has no meaning. */
int32_t WLAN_Open_Registry(void);
/* Result has no meaning. */
int32_t WLAN_Close_Registry(void);
/* Copies the stored profile list text into a buffer of WLAN_PROFILE_LIST_MIN_SIZE bytes; 1. */
int32_t WLAN_Read_ProfileList(char* profileList);
/* Stores a zero-terminated profile list text; 1. */
int32_t WLAN_Write_ProfileList(const char* profileList);
/* Fills a SettingsRecord from the driver key (source WLAN_SETTINGS_DRIVER) or its profile key. */
int32_t WLAN_Read_Setting_From_Registry(void* settingsRecord, uint32_t source);
/* Stores a SettingsRecord in the driver key (target WLAN_SETTINGS_DRIVER) or its profile key. */
int32_t WLAN_Write_Setting_To_Registry(void* settingsRecord, uint32_t target);
/* WLAN_Read_Setting_From_Registry with source WLAN_SETTINGS_PROFILE. */
int32_t WLAN_Read_Setting_From_ProfileRegistry(void* settingsRecord);
/* WLAN_Read_Setting_From_Registry with source WLAN_SETTINGS_DRIVER. */
int32_t WLAN_Read_Setting_From_DriverRegistry(void* settingsRecord);
/* WLAN_Write_Setting_To_Registry with target WLAN_SETTINGS_PROFILE. */
int32_t WLAN_Write_Setting_To_ProfileRegistry(void* settingsRecord);
/* WLAN_Write_Setting_To_Registry with target WLAN_SETTINGS_DRIVER. */
int32_t WLAN_Write_Setting_To_DriverRegistry(void* settingsRecord);
/* Releases the ORiNOCO client library and the adapter handle; 1 when both releases succeed. */
int32_t TerminateLucent(void);

#ifdef __cplusplus
}
#endif

#endif
