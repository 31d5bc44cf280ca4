// How WzcCard turns the standard driver figures into the values of its records.
#pragma once

#include <cstdint>
#include <span>

#include "cardlib/wlan_records.h"

namespace showcast::wzccard {

inline constexpr std::uint8_t kTxRateNone = 255;

// The channel of a DSConfig frequency in kHz (channel 14 at 2484 MHz, 5 GHz channels above
// 5000 MHz); 0 for a frequency outside both bands.
std::uint8_t ChannelFromDsConfig(std::uint32_t dsConfigKhz);

// Puts a record's mode and channel in the range the card library works with: a mode other than
// 0 or 1 becomes 1; a channel outside 36-64 becomes 52, then moves down to a multiple of 4.
void NormaliseNetwork(cardlib::NetworkRecord& network);

// The txRate index of a link speed in 100 kbit/s units (10, 20, 55, 110); kTxRateNone otherwise.
std::uint8_t TxRateFromLinkSpeed(std::int32_t linkSpeed);

// The signal byte for a dBm figure shifted by `offset`; a sum outside 0-255 is held at its edge.
std::uint8_t SignalFromRssi(std::int32_t rssiDbm, std::int32_t offset);

// Writes at most `capacity` survey entries from an NDIS 802.11 BSSID list of `bytesDelivered`
// bytes in `list`; the number written.
std::uint32_t SurveyFromBssidList(std::span<const std::uint8_t> list, std::uint32_t bytesDelivered,
                                  cardlib::SurveyEntry* entries, std::uint32_t capacity);

}  // namespace showcast::wzccard
