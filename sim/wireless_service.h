// Windows XP's wireless configuration service, as far as a started service changes the simulated
// PC: it takes each card it manages to the first network of the card's preferred list that the
// radio lets it join.
#pragma once

#include "sim/world.h"

namespace showcast::sim {

// What the service does as it starts, on a world of the XP family (any other family has no such
// service and stays as it is): for each standard or PRISM card, the first of its preferred
// networks that the card associates with (by the radio rule, with WEP under the entry's key or
// off) becomes the card's configured network and its association, as the card's driver would set
// them. A card that hears none of them stays as it is, and other kinds of card are not the
// service's. True when a card changed.
bool StartWirelessConfiguration(World& world);

}  // namespace showcast::sim
