/*
 * Holds the process-wide state in a function-local static, built on first use, and queries the
 * card's address and identity through its adapter context. ReadCardBinding turns those into the
 * form the key library takes.
 */
#include "prismcard/prism_state.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "prismcard/card_requests.h"

namespace showcast::prismcard {

PrismState& State() {
  static PrismState state;
  return state;
}

platform::RegistryStore* Registry() {
  PrismState& state = State();
  if (!state.registry) {
    std::string error;
    // A failed open leaves the pointer null, so the next call tries again; the error text is
    // dropped.
    state.registry = platform::RegistryStore::OpenDefault(error);
  }
  return state.registry.get();
}

bool ReadMacInfo(cardlib::MacRecord& record) {
  auto& context = State().context;
  if (!cardlib::OidQuery(context, cardlib::kOid8023CurrentAddress, record.mac, sizeof record.mac)
           .ok) {
    return false;
  }
  return cardlib::OidQuery(context, kOidCardIdentity, record.identity, sizeof record.identity).ok;
}

std::optional<CardBinding> ReadCardBinding() {
  cardlib::MacRecord record{};
  if (!ReadMacInfo(record)) return std::nullopt;
  CardBinding binding;
  // Twelve hex digits and the terminator.
  char text[13];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", record.mac[0], record.mac[1],
                record.mac[2], record.mac[3], record.mac[4], record.mac[5]);
  binding.macText = text;
  std::memcpy(binding.identity, record.identity, sizeof binding.identity);
  return binding;
}

}  // namespace showcast::prismcard
