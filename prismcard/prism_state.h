// The card library's process-wide state: the adapter, what the open learned about the driver,
// the registry keys of the settings calls, the last survey and the store the profiles live in.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cardlib/ndis_access.h"
#include "cardlib/wlan_records.h"
#include "platform/registry_store.h"

namespace showcast::prismcard {

inline constexpr std::size_t kSurveyCacheRows = 32;

struct PrismState {
  cardlib::AdapterContext context;
  std::uint8_t wepGenMode = 0;
  std::uint32_t driverVersion = 0;
  std::string driverKey;   // below HKEY_LOCAL_MACHINE
  std::string currentKey;  // chosen by the last settings call; empty before the first
  std::array<cardlib::SurveyEntry, kSurveyCacheRows> surveyCache{};
  std::size_t surveyCount = 0;
  std::atomic<bool> surveyBusy{false};
  std::unique_ptr<platform::RegistryStore> registry;
};

PrismState& State();
// The registry store, opened at first use; null when it cannot be opened.
platform::RegistryStore* Registry();

// The card's MAC address and identity, as the key library's card binding wants them.
struct CardBinding {
  std::string macText;
  std::uint8_t identity[12] = {};
};
// Reads them from the card; false at the first failed query (the record keeps what it got).
bool ReadMacInfo(cardlib::MacRecord& record);
std::optional<CardBinding> ReadCardBinding();

}  // namespace showcast::prismcard
