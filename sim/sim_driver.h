// The simulated card drivers: one per card kind answers the NDIS requests sent to its card, with
// the world and the card's state at hand, and a registry that creates them by kind.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "sim/world.h"

namespace showcast::sim {

struct DriverRequest {
  std::uint32_t requestType = 0;  // 0 query, 1 set
  std::uint32_t oid = 0;
  std::span<std::uint8_t> buffer;  // the caller's bytes: written by a query, read by a set
};

struct DriverReply {
  std::uint32_t status = 0;  // 0 success, else an NDIS status (W32N_STATUS_* in ndis_api.h)
  std::uint32_t bytesDone = 0;
  std::uint32_t bytesNeeded = 0;
};

// What a driver may look at and change while it answers one request. Changes are saved to the
// world file only when the driver sets `changed`. The world file is locked meanwhile, so a driver
// works on this world and never opens the file itself.
struct CardAccess {
  World& world;
  NetworkAdapter& adapter;
  WirelessCard& card;
  bool changed = false;
};

class SimDriver {
 public:
  virtual ~SimDriver() = default;
  // Answers one request to the card.
  virtual DriverReply Answer(const DriverRequest& request, CardAccess& access) = 0;
};

using DriverFactory = std::function<std::unique_ptr<SimDriver>()>;

// Card kind -> driver factory, shared by every user of the simulation in the process.
class DriverRegistry {
 public:
  // The process's registry.
  static DriverRegistry& Instance();

  // Makes `factory` the driver of cards of `kind`, replacing an earlier one.
  void Add(const std::string& kind, DriverFactory factory);
  // Forgets the driver of `kind`.
  void Remove(const std::string& kind);
  // A new driver for cards of `kind`; null when no driver is known for it.
  std::unique_ptr<SimDriver> Create(std::string_view kind) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, DriverFactory, std::less<>> factories_;
};

}  // namespace showcast::sim
