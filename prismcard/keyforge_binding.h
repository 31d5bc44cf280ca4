// The WEP key library, loaded by file name once per process and bound by its four names. A
// missing library or entry behaves as a library that cannot handle key texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace showcast::prismcard {

inline constexpr const char* kKeyForgeFile = "libKeyForge.so";
inline constexpr std::size_t kKeyForgeTextBytes = 256;

// Loads and binds the library the first time it is called; later calls do nothing.
void BindKeyForge();
// Whether key texts can be handled for `wepGenMode` (false without the library).
bool KeyForgeReady(std::uint8_t wepGenMode);
// A text sealed for the card; nothing when the library refuses.
std::optional<std::string> SealText(const std::string& macText, const std::uint8_t* identity,
                                    const std::string& input, bool stampFlag, bool generatedFlag);
struct OpenedKeys {
  std::string keysHex;  // four keys of 2 * keyLength digits each
  std::string keyText;  // the passphrase when the keys are generated
};
// The keys a stored text carries; nothing when it does not open for this card.
std::optional<OpenedKeys> OpenText(const std::string& macText, const std::uint8_t* identity,
                                   const std::string& stored, std::int32_t keyLength,
                                   bool generated);
// The four keys generated from a passphrase, as hexadecimal text.
std::optional<std::string> GenerateKeys(const std::string& keyText, std::int32_t keyLength);

}  // namespace showcast::prismcard
