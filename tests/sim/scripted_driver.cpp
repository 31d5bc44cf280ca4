/*
 * Each request goes through three steps in a fixed order: a scripted one-time failure, then a set,
 * then a lookup of a stored query answer. The card's settings serve as both the script and the
 * log, so a test reads back what was set from the same JSON that held its answers. The driver
 * keeps no state of its own.
 */
#include "tests/sim/scripted_driver.h"

#include <algorithm>
#include <cstdio>

#include "outside/ndis/ndis_api.h"

namespace showcast::testing {
namespace {

// Reads two digits per byte and ignores an odd last one, so "0A1" gives the single byte 0x0A.
// std::stoul throws if a pair does not start with a hexadecimal digit.
std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

class ScriptedDriver final : public sim::SimDriver {
 public:
  sim::DriverReply Answer(const sim::DriverRequest& request, sim::CardAccess& access) override {
    auto& settings = access.card.settings;
    const std::string oid = std::to_string(request.oid);
    // Indexing inserts a null member when the script has none, hence the array test before the
    // search.
    auto& failNext = settings["failNext"];
    if (failNext.is_array()) {
      auto it = std::find(failNext.begin(), failNext.end(), request.oid);
      if (it != failNext.end()) {
        failNext.erase(it);
        access.changed = true;
        return {W32N_STATUS_FAILURE, 0, 0};
      }
    }
    // Sets come after the failure check, so a set that is made to fail leaves no record.
    if (request.requestType == W32N_REQUEST_SET) {
      settings["sets"][oid] = Hex({request.buffer.begin(), request.buffer.end()});
      access.changed = true;
      return {W32N_STATUS_SUCCESS, static_cast<std::uint32_t>(request.buffer.size()), 0};
    }
    if (!settings.contains("answers") || !settings["answers"].contains(oid)) {
      return {W32N_STATUS_NOT_SUPPORTED, 0, 0};
    }
    const auto answer = Bytes(settings["answers"][oid].get<std::string>());
    const auto size = static_cast<std::uint32_t>(answer.size());
    // Nothing is copied when the buffer is short; the third field carries the size needed. A
    // 6-byte answer for a 4-byte buffer returns 0 and 6.
    if (answer.size() > request.buffer.size()) return {W32N_STATUS_BUFFER_TOO_SHORT, 0, size};
    std::copy(answer.begin(), answer.end(), request.buffer.begin());
    return {W32N_STATUS_SUCCESS, size, 0};
  }
};

}  // namespace

void RegisterScriptedDriver() {
  sim::DriverRegistry::Instance().Add(kScriptedKind,
                                      [] { return std::make_unique<ScriptedDriver>(); });
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  // Two digits and the terminating NUL.
  char digits[3];
  for (auto byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

}  // namespace showcast::testing
