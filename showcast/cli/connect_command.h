// showcast-cli connect: a session joined and left, with the gateway's verdict as the exit code.
#pragma once

#include "showcast/cli/command_options.h"

namespace showcast::cli {

int Connect(const CommonOptions& options);

}  // namespace showcast::cli
