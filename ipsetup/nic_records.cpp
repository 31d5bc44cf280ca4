/*
 * Zeroes a 15-byte address field, then copies in at most 15 characters of the text.
 */
#include "ipsetup/nic_records.h"

#include <cstring>

namespace showcast::ipsetup {

void PutAddress(char (&field)[kAddressTextSize], std::string_view text) {
  std::memset(field, 0, kAddressTextSize);
  text.substr(0, kAddressTextSize).copy(field, kAddressTextSize);
}

}  // namespace showcast::ipsetup
