/*
 * Reads the fixed-size text fields of a found gateway as string views and keeps the rows of one
 * search in a fixed array. count_ marks the filled front part: Append grows it and Contains looks
 * no further than it. Append does not check for duplicates, so a caller that wants unique rows
 * asks Contains first.
 */
#include "showcast/join/gateway_table.h"

#include <algorithm>
#include <cstring>

namespace showcast::join {
namespace {

template <std::size_t N>
std::string_view TextUpToZero(const std::array<char, N>& field) {
  // A field without a zero gives all N characters, so the read stays inside the array.
  return {field.data(), ::strnlen(field.data(), N)};
}

}  // namespace

std::string_view GatewayEntry::AddressView() const {
  return TextUpToZero(address);
}
std::string_view GatewayEntry::NameView() const {
  return TextUpToZero(name);
}
std::string_view GatewayEntry::MacView() const {
  return TextUpToZero(macText);
}

bool GatewayEntry::SupportsMode(DisplayMode mode) const {
  return modeSupport[static_cast<std::size_t>(mode)] != 0;
}

bool GatewayTable::Contains(const GatewayEntry& entry) const {
  return std::any_of(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(count_),
                     [&](const GatewayEntry& row) {
                       return std::equal(row.address.begin(),
                                         row.address.begin() + kAddressFieldBytes,
                                         entry.address.begin()) &&
                              std::equal(row.macText.begin(), row.macText.begin() + kMacTextBytes,
                                         entry.macText.begin());
                     });
}

bool GatewayTable::Append(const GatewayEntry& entry) {
  if (count_ == kCapacity) return false;
  rows_[count_++] = entry;
  return true;
}

void GatewayTable::Clear() {
  rows_.fill(GatewayEntry{});
  count_ = 0;
}

}  // namespace showcast::join
