// A gateway inside the air world reconfigures itself as a real one does: its interface takes the
// new address, and its radio joins the named network, which it records in the world file where
// the air's link keeper moves its link to that network.
#pragma once

#include <cstddef>
#include <string>

#include "gateway/network_move.h"

namespace showcast::gateway {

struct AirPlace {
  std::string worldPath;
  std::size_t gatewayIndex = 0;   // its place in the world's air.gateways
  std::string interface = "gw0";  // its link in its own namespace
};

class AirMove : public NetworkMove {
 public:
  AirMove(AirPlace place, AdvertiseOnlyMove::Advertise advertise, LogLine log);

  std::string MoveTo(const GatewaySettings& settings) override;

 private:
  AirPlace place_;
  AdvertiseOnlyMove::Advertise advertise_;
  LogLine log_;
};

}  // namespace showcast::gateway
