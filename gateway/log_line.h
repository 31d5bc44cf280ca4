// Where the gateway's one-line reports go.
#pragma once

#include <functional>
#include <string>

namespace showcast::gateway {

// Receives one line without its newline; may be empty to drop every line.
using LogLine = std::function<void(const std::string& line)>;

}  // namespace showcast::gateway
