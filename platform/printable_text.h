// Text from outside (a network's name, an SSID a client sent) made fit to show and print: every
// control character becomes '?', so no name can break a log's lines or rewrite a terminal.
#pragma once

#include <string>

namespace showcast::platform {

inline std::string ControlsReplaced(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text;
}

}  // namespace showcast::platform
