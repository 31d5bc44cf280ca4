// What a NetworkManager error means for the caller: the refusal that names its cause, with
// NetworkManager's own words as the detail.
#pragma once

#include <glib.h>

#include "platform/network_manager/nm_client.h"

namespace showcast::nm {

Outcome RefusalOf(const GError* error);

}  // namespace showcast::nm
