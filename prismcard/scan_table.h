// The card's scan results table, as the older survey reads it from the card.
#pragma once

#include <cstdint>
#include <span>

#include "cardlib/wlan_records.h"

namespace showcast::prismcard {

// Writes the heard networks of `table` into at most `capacity` entries, one after the other,
// skipping rows without signal or with an SSID longer than the field; the number written. The
// table's length word claims its rows; only rows wholly inside `table` are read.
std::uint32_t SurveyFromScanTable(std::span<const std::uint8_t> table,
                                  cardlib::SurveyEntry* entries, std::uint32_t capacity);

}  // namespace showcast::prismcard
