// The PC's own network as NetworkManager runs it on the card's device: the connection the device
// ran at start, whether a flow may change the device now, the own network's WEP key for the
// gateway, and the way back onto the start connection when the program leaves. The program gives
// the one over NetworkManager's client; tests give their own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "showcast/join/adapter_state.h"

namespace showcast::join {

// The card's device as NetworkManager may know it: by the card's MAC (when known) or by the
// interface the card library names it by.
struct WirelessDevice {
  std::array<std::uint8_t, cardlib::kMacSize> mac{};
  std::string interface;
};

// The card's device as start-up found the card.
WirelessDevice DeviceOf(const AdapterState& adapter);

// A text from outside (a network's or a connection's name) fit to show and print: every control
// character becomes '?', so no name can rewrite a terminal or a message.
std::string Printable(const std::string& text);

// The message that refuses High-Speed Mode off because the PC's own network, `start`, uses WPA:
// the gateway joins that network itself and can be handed a WEP key at most. "" for an open or a
// WEP network.
std::string LowSpeedRefusal(const StartConnection& start);

// What leaving names when the device did not go back onto its start connection: the connection,
// the device and `why`.
std::string PutBackFailure(const std::optional<StartConnection>& start,
                           const WirelessDevice& device, const std::string& why);

class ConnectionPort {
 public:
  virtual ~ConnectionPort() = default;
  // The connection the device runs now; nothing when NetworkManager does not run, does not know
  // the device, or the device runs none.
  virtual std::optional<StartConnection> ReadStartConnection(const WirelessDevice& device) = 0;
  // Why the device cannot be changed now, in a sentence for the user ("" when it can):
  // NetworkManager runs and manages the device, Wi-Fi is on and this user may change connections.
  virtual std::string WhyNoChange(const WirelessDevice& device) = 0;
  // The WEP key of connection `start` through NetworkManager's secrets call into `key` (empty when
  // it holds none); why it could not be read, "" when it was.
  virtual std::string ReadWepKey(const StartConnection& start, std::vector<std::uint8_t>& key) = 0;
  // Puts the device back on `start` unless it runs it already; with no start connection, a
  // volatile connection the device runs is disconnected, so nothing of a join stays. Why that
  // could not be done, "" when it was or nothing was needed.
  virtual std::string PutBack(const std::optional<StartConnection>& start,
                              const WirelessDevice& device) = 0;
};

}  // namespace showcast::join
