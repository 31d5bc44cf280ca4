/*
 * Takes the device's MAC and interface from what start-up read of the card, and words the messages
 * for a WPA network refused without High-Speed Mode and for a start connection that could not be
 * put back.
 */
#include "showcast/join/connection_port.h"

#include <algorithm>
#include <cstring>

#include "platform/printable_text.h"

namespace showcast::join {

WirelessDevice DeviceOf(const AdapterState& adapter) {
  WirelessDevice device;
  std::copy(std::begin(adapter.macRecord.mac), std::end(adapter.macRecord.mac), device.mac.begin());
  const char* name = adapter.descriptor.serviceName;
  // strnlen stops at the field's size, so a service name that fills the field without a
  // terminating zero is not read past its end.
  device.interface.assign(name, strnlen(name, sizeof adapter.descriptor.serviceName));
  return device;
}

std::string Printable(const std::string& text) {
  return platform::ControlsReplaced(text);
}

std::string LowSpeedRefusal(const StartConnection& start) {
  if (start.security != OwnSecurity::kWpa) return {};
  return "Your network \"" + Printable(start.name) +
         "\" uses WPA, which the KRV20 cannot join.\nOnly High-Speed Mode is supported.";
}

std::string PutBackFailure(const std::optional<StartConnection>& start,
                           const WirelessDevice& device, const std::string& why) {
  const std::string& interface = start ? start->interface : device.interface;
  std::string what = start ? "the network connection \"" + Printable(start->name) + "\""
                           : std::string("the wireless device's connection");
  if (!interface.empty()) what += " on " + Printable(interface);
  return what + ": " + why;
}

}  // namespace showcast::join
