/*
 * Turns the options into gateway settings, then has a short-lived Client join; its destructor
 * leaves a session still open once the exit code is known.
 */
#include "showcast/cli/connect_command.h"

#include <iostream>

#include "showcast/cli/session_client.h"

namespace showcast::cli {

int Connect(const CommonOptions& options) {
  const auto settings = ParseGateway(options);
  if (!settings) {
    std::cerr << "showcast-cli: --gateway must be ADDR:PORT\n";
    return kExitFailed;
  }
  Client client(options, settings->gatewayAddress);
  return client.Join(*settings, options.password, options.waitMs);
}

}  // namespace showcast::cli
