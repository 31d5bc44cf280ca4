// The card library's operations on its own records, shared by the exported functions: each
// returns whether it succeeded, as the exports report it.
#pragma once

#include <cstdint>

#include "cardlib/wlan_records.h"

namespace showcast::prismcard {

bool GetInfo(cardlib::NetworkRecord& network);
bool SetConfig(const cardlib::NetworkRecord& network);
bool GetWepInfo(cardlib::WepRecord& wep);
bool SetWepConfig(cardlib::WepRecord& wep);
bool LinkConnected();

// Surveys into the caller's array of `capacity` entries; the number written in `count`.
bool SiteSurvey(cardlib::SurveyEntry* entries, std::uint32_t capacity, std::uint32_t& count,
                bool freshScan);

// Settings readers and writers: source/target 1 is the driver key, anything else the profile key.
bool ReadSettingsCurrent(cardlib::SettingsRecord& settings, std::uint32_t source);
bool ReadSettingsLegacy(cardlib::SettingsRecord& settings, std::uint32_t source);
bool WriteSettingsCurrent(const cardlib::SettingsRecord& settings, std::uint32_t target);
bool WriteSettingsLegacy(const cardlib::SettingsRecord& settings, std::uint32_t target);

}  // namespace showcast::prismcard
