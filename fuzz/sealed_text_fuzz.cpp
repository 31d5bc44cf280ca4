// A sealed text is read back from the registry, where anything may have written it. Whatever
// the text, opening it either fails or yields a payload whose text has exactly the sealed shape,
// and only for the card it was sealed for; through the library's entry point every output stays
// zero-terminated inside its buffer and is empty on failure. The same bytes, taken as a payload,
// must seal and open back to themselves.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "outside/keyforge/keyforge_api.h"
#include "outside/keyforge/sealed_text.h"

namespace {

// The card the checked-in seeds were sealed for.
constexpr std::string_view kMacText = "0002B3A1C4D5";
constexpr std::array<std::uint8_t, 12> kIdentity = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA,
                                                    0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67};
constexpr std::string_view kOtherMacText = "0002B3A1C4D6";
constexpr std::size_t kSealedOverheadBytes = 12 + 16;

void Check(bool holds) {
  if (!holds) std::abort();
}

std::size_t TextChars(std::size_t payloadBytes) {
  return 2 + 4 * ((payloadBytes + kSealedOverheadBytes + 2) / 3);
}

bool Terminated(const char* buffer) {
  return std::memchr(buffer, '\0', KEYFORGE_TEXT_BYTES) != nullptr;
}

void OpenDirectly(std::string_view text) {
  using namespace showcast::keyforge;
  const CardBinding card{kMacText, kIdentity};
  const auto opened = openText(card, text);
  if (!opened) return;
  Check(text.size() == TextChars(opened->payload.size()));
  Check(text[0] == (opened->kind.generated ? 'l' : 'h'));
  Check(text[1] == (opened->kind.stamp ? 'm' : 'k'));
  Check(!openText(CardBinding{kOtherMacText, kIdentity}, text));
}

void DecryptThroughTheLibrary(std::string_view text) {
  std::array<char, KEYFORGE_TEXT_BYTES> stored{};
  const std::size_t length = std::min(text.size(), stored.size() - 1);
  std::memcpy(stored.data(), text.data(), length);
  const std::string mac(kMacText);
  for (const int generated : {0, 1}) {
    for (const int keyLength : {5, 13}) {
      std::array<char, KEYFORGE_TEXT_BYTES> keysHex;
      std::array<char, KEYFORGE_TEXT_BYTES> keyText;
      keysHex.fill('x');
      keyText.fill('x');
      const int32_t ok = Wep_Decrypt(mac.c_str(), kIdentity.data(), stored.data(), keysHex.data(),
                                     keyText.data(), keyLength, generated);
      Check(Terminated(keysHex.data()) && Terminated(keyText.data()));
      if (ok == 0) {
        Check(keysHex[0] == '\0' && keyText[0] == '\0');
        continue;
      }
      Check(std::strlen(keysHex.data()) == 4 * 2 * static_cast<std::size_t>(keyLength));
      for (std::size_t i = 0; keysHex[i] != '\0'; ++i) {
        Check((keysHex[i] >= '0' && keysHex[i] <= '9') || (keysHex[i] >= 'A' && keysHex[i] <= 'F'));
      }
    }
  }
}

void SealAndOpen(std::span<const std::uint8_t> payload, bool generated, bool stamp) {
  using namespace showcast::keyforge;
  const CardBinding card{kMacText, kIdentity};
  const TextKind kind{generated, stamp};
  const auto sealed = sealText(card, kind, payload);
  Check(sealed.has_value());
  Check(sealed->size() == TextChars(payload.size()));
  const auto opened = openText(card, *sealed);
  Check(opened.has_value());
  Check(opened->kind.generated == generated && opened->kind.stamp == stamp);
  Check(std::equal(payload.begin(), payload.end(), opened->payload.begin(), opened->payload.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  OpenDirectly(text);
  DecryptThroughTheLibrary(text);
  const bool generated = size > 0 && (data[0] & 1) != 0;
  const bool stamp = size > 0 && (data[0] & 2) != 0;
  SealAndOpen(std::span(data, size), generated, stamp);
  return 0;
}
