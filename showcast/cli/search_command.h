// showcast-cli search: a broadcast search and the gateways it found, one row each.
#pragma once

#include "showcast/cli/command_options.h"

namespace showcast::cli {

int Search(const CommonOptions& options, int runs);

}  // namespace showcast::cli
