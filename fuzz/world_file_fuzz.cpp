// World files are edited by hand and by tests: whatever the text, reading one must fail cleanly or
// give a world that saves and reads back to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "sim/world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace showcast::sim;
  const nlohmann::json document = nlohmann::json::parse(data, data + size, nullptr, false);
  if (document.is_discarded()) return 0;
  std::string error;
  const auto world = WorldFromJson(document, error);
  if (!world) return 0;
  const nlohmann::json saved = ToJson(*world);
  const auto again = WorldFromJson(saved, error);
  if (!again || ToJson(*again) != saved) std::abort();
  return 0;
}
