// Arbitrary datagrams reaching the client of the settings exchange: it reads each one, checks a
// verdict's tag and, for a challenge, seals its settings under the key of that challenge.
#include <cstddef>
#include <cstdint>
#include <span>

#include "gateway/settings_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace showcast::gateway;
  const std::span<const std::uint8_t> datagram(data, size);
  const auto envelope = ReadSettingsEnvelope(datagram);
  if (!envelope) return 0;
  // One key for every input: the password hash would cost each run 65 ms, and what is under test
  // is reading, sealing and checking, not the hash.
  static const SettingsKey key = *DeriveSettingsKey(
      "secret", envelope->header.gateway, envelope->header.clientNonce, envelope->gatewayNonce);
  switch (envelope->header.type) {
    case SettingsMessageType::Challenge: {
      const GatewaySettings settings{"10.0.0.77", "255.255.255.0", 26, 3, "Office", {}};
      const auto sealed =
          BuildSealedSettings(envelope->header, envelope->gatewayNonce, key, settings);
      const OpenedSettings opened = OpenSettings(sealed, key);
      if (!opened.settings || *opened.settings != settings) __builtin_trap();
      break;
    }
    case SettingsMessageType::Verdict:
      (void)VerdictAuthentic(datagram, key);
      break;
    case SettingsMessageType::Settings:
      (void)OpenSettings(datagram, key);
      break;
    default:
      break;
  }
  return 0;
}
