// The gateway's one way of acting on settings it accepted: moving itself to another network.
#pragma once

#include <functional>
#include <string>

#include "gateway/log_line.h"
#include "gateway/settings_wire.h"

namespace showcast::gateway {

class NetworkMove {
 public:
  virtual ~NetworkMove() = default;

  // Puts the gateway on the network `settings` describe: their address and mask, and with the
  // infrastructure code the named network, else its own radio network. Empty when done, else
  // why not, with the gateway where it was.
  virtual std::string MoveTo(const GatewaySettings& settings) = 0;
};

// Outside the air world the host's network is not ours to change: the move only changes the
// address discovery replies advertise, and logs where the gateway would now be.
class AdvertiseOnlyMove : public NetworkMove {
 public:
  using Advertise = std::function<void(const std::string& address)>;
  AdvertiseOnlyMove(Advertise advertise, LogLine log);

  std::string MoveTo(const GatewaySettings& settings) override;

 private:
  Advertise advertise_;
  LogLine log_;
};

// One line that tells the settings without their secrets: the WEP key shows only its length.
std::string DescribeSettings(const GatewaySettings& settings);

}  // namespace showcast::gateway
