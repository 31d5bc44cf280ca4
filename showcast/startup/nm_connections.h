// The connection port over NetworkManager's client: the card's device found by its MAC or its
// interface, the connection it runs, the checks before a change, the WEP key through the secrets
// call, and the way back onto the start connection.
#pragma once

#include <functional>
#include <memory>

#include "platform/network_manager/nm_client.h"
#include "showcast/join/connection_port.h"

namespace showcast::app {

// Makes the client of the NetworkManager on the system bus, or nothing with why in `outcome`.
using NetworkManagerConnector = std::function<std::unique_ptr<nm::Client>(nm::Outcome& outcome)>;

class NmConnections final : public join::ConnectionPort {
 public:
  // `connect` is called when the client is first needed, and again while it gives none (a
  // NetworkManager that was not running may have started since).
  explicit NmConnections(NetworkManagerConnector connect) : connect_(std::move(connect)) {}

  std::optional<join::StartConnection> ReadStartConnection(
      const join::WirelessDevice& device) override;
  std::string WhyNoChange(const join::WirelessDevice& device) override;
  std::string ReadWepKey(const join::StartConnection& start,
                         std::vector<std::uint8_t>& key) override;
  std::string PutBack(const std::optional<join::StartConnection>& start,
                      const join::WirelessDevice& device) override;

 private:
  // The client, or null with why in `outcome`.
  nm::Client* Client(nm::Outcome& outcome);
  // The client and the card's device as NetworkManager knows it now.
  struct Reached {
    nm::Client* client = nullptr;
    std::optional<nm::WifiDevice> device;
    std::string why;  // for a missing client or device
  };
  Reached Reach(const join::WirelessDevice& device);

  NetworkManagerConnector connect_;
  std::unique_ptr<nm::Client> client_;
};

}  // namespace showcast::app
