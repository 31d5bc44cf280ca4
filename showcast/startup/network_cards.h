// The PC's network cards as the IP configuration library lists them.
#pragma once

#include <vector>

#include "ipsetup/nic_records.h"

namespace showcast::app {

// Every network card's record, in the library's order; empty when there is none or the list
// cannot be read.
std::vector<ipsetup::NicInfoRecord> ReadNetworkCards();

}  // namespace showcast::app
