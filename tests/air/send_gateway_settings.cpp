// Test helper run inside the PC's namespace: sends a gateway its settings through GateLink, as
// the join flow does, and prints the result.
// Usage: send_gateway_settings MAC ADDRESS MASK CODE PASSWORD SSID [WEPKEYHEX]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "outside/gatelink/gatelink_api.h"

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s MAC ADDRESS MASK CODE PASSWORD SSID [WEPKEYHEX]\n", argv[0]);
    return 2;
  }
  std::vector<std::uint8_t> key;
  const std::string hex = argc > 7 ? argv[7] : "";
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    key.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  Init_Socket();
  const std::int32_t result =
      SetKRVInfo(argv[1], argv[2], argv[3], std::atoi(argv[4]), argv[5], argv[6], key.data(),
                 static_cast<std::int32_t>(key.size()), 3);
  Terminate_Socket();
  std::printf("result %d\n", result);
  return 0;
}
