/*
 * Runs a discovery search and prints the table it filled to standard output, a heading and then
 * one numbered row for each gateway. A search that finds none ends in the failed exit code before
 * the heading.
 */
#include "showcast/cli/search_command.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "showcast/join/discovery_client.h"

namespace showcast::cli {

int Search(const CommonOptions& options, int runs) {
  join::DiscoveryClient discovery(options.discovery, platform::SystemClock());
  if (SearchOrTellWhy(discovery, options.discovery, runs, "", stdout) == 0) return kExitFailed;
  const join::GatewayTable& table = discovery.Table();
  std::printf("%-3s %-32s %-21s %-12s %-8s %s\n", "#", "name", "address", "MAC", "password",
              "display modes");
  std::size_t index = 0;
  for (const join::GatewayEntry& row : table.Rows()) {
    std::string modes;
    if (row.SupportsMode(join::DisplayMode::Svga800x600)) modes += "800x600 ";
    if (row.SupportsMode(join::DisplayMode::Xga1024x768)) modes += "1024x768 ";
    if (row.SupportsMode(join::DisplayMode::Sxga1280x1024)) modes += "1280x1024";
    const std::string endpoint = std::string(row.AddressView()) + ":" + std::to_string(row.port);
    // The names are copied into strings because %s needs a terminating null.
    std::printf("%-3zu %-32s %-21s %-12s %-8s %s\n", index++, std::string(row.NameView()).c_str(),
                endpoint.c_str(), std::string(row.MacView()).c_str(),
                row.RequiresPassword() ? "yes" : "no", modes.c_str());
  }
  return kExitAccepted;
}

}  // namespace showcast::cli
