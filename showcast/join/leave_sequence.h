// Leaving: what the exit does to the PC's network before the program ends. The card goes back to
// the settings found at start (and its WEP), the wireless service starts again if start-up
// stopped it, the address is released on the gateway's network and renewed on the PC's own, an
// address the join flow made static gets DHCP back, and a device NetworkManager runs is back on
// the connection it ran at start.
#pragma once

#include "showcast/join/adapter_state.h"
#include "showcast/join/gateway_list.h"
#include "showcast/join/join_flow.h"
#include "showcast/join/join_ports.h"

namespace showcast::join {

// What leaving asks of the program besides the card and the addresses.
class LeavePorts {
 public:
  virtual ~LeavePorts() = default;
  // Tells the gateways on the network that this PC leaves; nobody waits for it.
  virtual void SendLeavingNotice() = 0;
  // Switches the display back to the mode found at start if presenting changed it.
  virtual void RestoreDisplayMode() = 0;
  // Hides the main window; the program goes on to its end.
  virtual void HideMainWindow() = 0;
  // Starts the wireless configuration service start-up stopped.
  virtual void StartWirelessService() = 0;
};

class LeaveSequence {
 public:
  LeaveSequence(JoinPorts ports, LeavePorts& leave, const AdapterState& adapter,
                const PcNetwork& pc, const GatewaySelection& selection);

  // Runs once, on the main thread, as the exit's network part; at its end a device NetworkManager
  // runs goes back onto the connection it ran at start once the card may have moved. What could
  // not be put back, "" when everything was.
  std::string Run();

 private:
  void Wait(int waitMs) { ports_.window.WaitPumping(waitMs); }
  bool CardOnGatewayNetwork();
  void ReleaseOnGatewayNetwork();
  void RestoreCard();
  std::string PutBackStartConnection();
  NetStatus ReadAdapterAddress() {
    return join::ReadAdapterAddress(ports_.network, adapter_, pc_.onWin98);
  }

  JoinPorts ports_;
  LeavePorts& leave_;
  const AdapterState& adapter_;
  const PcNetwork& pc_;
  const GatewaySelection& selection_;
  bool ran_ = false;
};

}  // namespace showcast::join
