// Runs one gateway search with the client's default settings and prints what it found, one
// line per row, for the namespace test to check.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "showcast/join/discovery_client.h"

namespace {

using showcast::join::DisplayMode;
using showcast::join::GatewayEntry;

// Gives one digit for each mode in the fixed order of the list, so a gateway that supports only
// the first two reads "1,1,0".
std::string ModesText(const GatewayEntry& row) {
  std::string text;
  for (DisplayMode mode :
       {DisplayMode::Svga800x600, DisplayMode::Xga1024x768, DisplayMode::Sxga1280x1024}) {
    if (!text.empty()) text += ',';
    text += row.SupportsMode(mode) ? '1' : '0';
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int maxRuns = 1;
  if (argc > 1) {
    const char* end = argv[1] + std::strlen(argv[1]);
    // The number must use up the whole argument: "3x" stops at the x and is refused, and 0 or -2
    // fails the second test. Without an argument there is one run.
    if (std::from_chars(argv[1], end, maxRuns).ptr != end || maxRuns < 1) {
      std::fprintf(stderr, "usage: %s [max-runs]\n", argv[0]);
      return 2;
    }
  }
  showcast::join::DiscoveryClient client({}, showcast::platform::SystemClock());
  const std::size_t rows = client.SearchGateways(maxRuns);
  // Printed even when nothing was found. "rows 0" still exits with 0, so the reader must look at
  // the count.
  std::printf("rows %zu\n", rows);
  for (const GatewayEntry& row : client.Table().Rows()) {
    // The texts are views with a length, so each is printed with an explicit precision, which
    // printf takes as an int, and not up to a terminating zero.
    std::printf("row address=%.*s port=%u name=%.*s mac=%.*s modes=%s password=%d\n",
                static_cast<int>(row.AddressView().size()), row.AddressView().data(),
                unsigned{row.port}, static_cast<int>(row.NameView().size()), row.NameView().data(),
                static_cast<int>(row.MacView().size()), row.MacView().data(),
                ModesText(row).c_str(), row.passwordRequired);
  }
  return 0;
}
