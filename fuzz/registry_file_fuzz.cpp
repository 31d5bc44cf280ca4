// Registry files are read back from disk, where anything may have written them: whatever the text,
// decoding must fail cleanly or give a hive that encodes and decodes to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace showcast::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RegistryHive hive;
  std::string error;
  if (!DecodeHive(text, hive, error)) return 0;
  const auto encoded = EncodeHive(hive, error);
  if (!encoded) return 0;
  RegistryHive again;
  if (!DecodeHive(*encoded, again, error)) std::abort();
  const auto reencoded = EncodeHive(again, error);
  if (!reencoded || *reencoded != *encoded) std::abort();
  return 0;
}
