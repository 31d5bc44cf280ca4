// Which card library exports which entry point, so the exports of each built library can be
// checked against what its callers may bind.
#pragma once

#include <array>
#include <string_view>

namespace showcast::cardlib {

// Each enumerator selects one bool column of ExportRow through Exports; a new library needs an
// enumerator, a column and a case there.
enum class CardLibrary { kPrismCard, kWzcCard, kOrinocoCard };

// Rows are filled by position, so the flags must stay in the order PRISM, WZC, ORiNOCO; swapping
// two columns would still compile.
struct ExportRow {
  std::string_view name;
  bool prismCard;
  bool wzcCard;
  bool orinocoCard;
};

// The size is fixed by hand: an extra row fails to compile, but a missing one leaves an entry with
// an empty name and all flags false. For example, WLAN_Get_Link_State with true, false, false is
// exported by the PRISM library alone.
inline constexpr std::array<ExportRow, 28> kWlanExports{{
    {"WLAN_DLL_Initialize", true, true, false},
    {"WLAN_Enum_Device", true, true, false},
    {"WLAN_Open_Adapter", true, true, true},
    {"WLAN_Close_Adapter", true, true, true},
    {"WLAN_Get_Info", true, true, true},
    {"WLAN_Set_Config", true, true, true},
    {"WLAN_Get_WEP_Info", true, true, true},
    {"WLAN_Set_WEP_Config", true, true, true},
    {"WLAN_Start_Site_Survey", true, true, true},
    {"WLAN_Stop_Site_Survey", true, true, true},
    {"WLAN_Get_Site_Survey", true, true, true},
    {"WLAN_Get_Site_Survey_Status", false, true, false},
    {"WLAN_Get_Link_Speed", true, true, false},
    {"WLAN_Get_Link_State", true, false, false},
    {"WLAN_DeviceBoot", true, false, false},
    {"WLAN_Get_Version_Info", true, true, false},
    {"WLAN_Get_Mac_Info", true, true, false},
    {"WLAN_Open_Registry", true, true, false},
    {"WLAN_Close_Registry", true, true, false},
    {"WLAN_Read_ProfileList", true, true, false},
    {"WLAN_Write_ProfileList", true, true, false},
    {"WLAN_Read_Setting_From_Registry", true, true, false},
    {"WLAN_Write_Setting_To_Registry", true, true, false},
    {"WLAN_Read_Setting_From_ProfileRegistry", true, true, false},
    {"WLAN_Read_Setting_From_DriverRegistry", true, true, true},
    {"WLAN_Write_Setting_To_ProfileRegistry", true, true, false},
    {"WLAN_Write_Setting_To_DriverRegistry", true, true, false},
    {"TerminateLucent", false, false, true},
}};

// Whether `library` exports the entry point of `row`.
constexpr bool Exports(const ExportRow& row, CardLibrary library) {
  switch (library) {
    case CardLibrary::kPrismCard:
      return row.prismCard;
    case CardLibrary::kWzcCard:
      return row.wzcCard;
    case CardLibrary::kOrinocoCard:
      return row.orinocoCard;
  }
  // Reached only by a value outside the three enumerators, such as one cast from an integer, which
  // then exports nothing.
  return false;
}

}  // namespace showcast::cardlib
