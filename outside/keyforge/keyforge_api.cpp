/*
 * Offers C functions that seal WEP keys, passphrases or stamps for one card, open them again, and
 * generate keys from a passphrase. Wep_Encrypt turns its input into payload bytes and seals them;
 * Wep_Decrypt opens a stored text and writes the keys as hex, generating them anew when a
 * passphrase was sealed. Each function returns 1 on success and 0 on failure, and keeps no state
 * between calls. Output buffers belong to the caller, must hold KEYFORGE_TEXT_BYTES, and are
 * emptied before the inputs are checked, so a refused call leaves empty texts.
 */
#include "outside/keyforge/keyforge_api.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outside/keyforge/hex_text.h"
#include "outside/keyforge/sealed_text.h"
#include "outside/keyforge/wep_keygen.h"

namespace {

using showcast::keyforge::CardBinding;
using showcast::keyforge::kIdentityBytes;
using showcast::keyforge::TextKind;

constexpr std::size_t kTextBytes = KEYFORGE_TEXT_BYTES;

// Length of a zero-terminated text within the buffer bound; nothing when it has no terminator.
std::optional<std::string_view> boundedText(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::size_t length = strnlen(text, kTextBytes);
  // strnlen returns the bound itself when it finds no terminator, so the longest accepted text has
  // kTextBytes - 1 characters.
  if (length == kTextBytes) return std::nullopt;
  return std::string_view(text, length);
}

// Needs room for the terminator too; a text that does not fit is refused with the buffer
// untouched, never cut short.
bool putText(char* buffer, std::string_view text) {
  if (text.size() >= kTextBytes) return false;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return true;
}

void clearText(char* buffer) {
  if (buffer != nullptr) buffer[0] = '\0';
}

// identity carries no length, so only null can be detected; the caller must supply kIdentityBytes
// readable bytes.
std::optional<CardBinding> bindingOf(const char* macText, const uint8_t* identity) {
  const std::optional<std::string_view> mac = boundedText(macText);
  if (!mac || identity == nullptr || !showcast::keyforge::isMacText(*mac)) return std::nullopt;
  return CardBinding{*mac, std::span<const uint8_t, kIdentityBytes>(identity, kIdentityBytes)};
}

// Compared as signed values before the cast, so a negative length is refused instead of becoming a
// huge size.
std::optional<std::size_t> keyLengthOf(int32_t keyLengthBytes) {
  if (keyLengthBytes == static_cast<int32_t>(showcast::keyforge::kWep40KeyBytes) ||
      keyLengthBytes == static_cast<int32_t>(showcast::keyforge::kWep104KeyBytes)) {
    return static_cast<std::size_t>(keyLengthBytes);
  }
  return std::nullopt;
}

// What the text carries: keys travel as bytes so that four 13-byte keys stay short.
std::optional<std::vector<uint8_t>> payloadFor(std::string_view input, TextKind kind) {
  // The stamp flag is tested first and wins when both flags are set; unlike a passphrase, a stamp
  // may be empty.
  if (kind.stamp) return std::vector<uint8_t>(input.begin(), input.end());
  if (kind.generated) {
    if (input.empty()) return std::nullopt;
    return std::vector<uint8_t>(input.begin(), input.end());
  }
  // Neither flag set means the input is keys in hex, and malformed hex gives nothing.
  return showcast::keyforge::fromHex(input);
}

// Writes the keys one after another as a single hex text without separators.
int32_t generateInto(std::string_view passphrase, std::size_t keyLengthBytes, char* keysHex) {
  const auto keys = showcast::keyforge::generateWepKeys(passphrase, keyLengthBytes);
  if (!keys) return 0;
  return putText(keysHex, showcast::keyforge::toUpperHex(*keys)) ? 1 : 0;
}

int32_t decryptInto(const CardBinding& card, std::string_view stored, char* keysHex, char* keyText,
                    std::size_t keyLengthBytes, bool generated) {
  const auto opened = showcast::keyforge::openText(card, stored);
  // The kind sealed with the text has to match the request: a stamp never opens as keys, and a
  // passphrase is not returned when plain keys were asked for, or the other way round.
  if (!opened || opened->kind.stamp || opened->kind.generated != generated) return 0;
  // A view into opened, so it is valid only while opened lives.
  const std::string_view payload(reinterpret_cast<const char*>(opened->payload.data()),
                                 opened->payload.size());
  if (generated) {
    if (!putText(keyText, payload)) return 0;
    // The passphrase is already in keyText by now, so it is cleared again if no keys can be made
    // from it.
    if (generateInto(payload, keyLengthBytes, keysHex) == 0) {
      clearText(keyText);
      return 0;
    }
    return 1;
  }
  // Ties the payload to the requested key length: four 13-byte keys must be exactly 52 bytes,
  // which become 104 hex digits.
  if (opened->payload.size() != showcast::keyforge::kWepKeyCount * keyLengthBytes) return 0;
  return putText(keysHex, showcast::keyforge::toUpperHex(opened->payload)) ? 1 : 0;
}

}  // namespace

extern "C" {

// Accepts modes 0 and 1 and stores nothing, so the other functions do not depend on it having been
// called.
__attribute__((visibility("default"))) int32_t Wep_Init(uint8_t wepGenMode) {
  return wepGenMode <= 1 ? 1 : 0;
}

__attribute__((visibility("default"))) int32_t Wep_Encrypt(const char* macText,
                                                           const uint8_t* identity,
                                                           const char* input, char* output,
                                                           int32_t stampFlag,
                                                           int32_t generatedFlag) {
  if (output == nullptr) return 0;
  // Happens before input is read, so the two must not share a buffer.
  clearText(output);
  const std::optional<CardBinding> card = bindingOf(macText, identity);
  const std::optional<std::string_view> text = boundedText(input);
  if (!card || !text) return 0;
  // Both flags treat any nonzero value as set.
  const TextKind kind{generatedFlag != 0, stampFlag != 0};
  const std::optional<std::vector<uint8_t>> payload = payloadFor(*text, kind);
  if (!payload) return 0;
  const std::optional<std::string> sealed = showcast::keyforge::sealText(*card, kind, *payload);
  return sealed && putText(output, *sealed) ? 1 : 0;
}

__attribute__((visibility("default"))) int32_t Wep_Decrypt(const char* macText,
                                                           const uint8_t* identity,
                                                           const char* storedText, char* keysHex,
                                                           char* keyText, int32_t keyLengthBytes,
                                                           int32_t generatedFlag) {
  if (keysHex == nullptr || keyText == nullptr) return 0;
  clearText(keysHex);
  clearText(keyText);
  // All three arguments are converted first and tested together, so nothing is opened unless each
  // of them is usable.
  const std::optional<CardBinding> card = bindingOf(macText, identity);
  const std::optional<std::string_view> stored = boundedText(storedText);
  const std::optional<std::size_t> keyLength = keyLengthOf(keyLengthBytes);
  if (!card || !stored || !keyLength) return 0;
  if (decryptInto(*card, *stored, keysHex, keyText, *keyLength, generatedFlag != 0) == 0) {
    // decryptInto clears keyText itself on failure; clearing keysHex here leaves both outputs
    // empty.
    clearText(keysHex);
    return 0;
  }
  return 1;
}

__attribute__((visibility("default"))) int32_t Wep_GenWepKeys(const char* keyText,
                                                              int32_t keyLengthBytes,
                                                              char* keysHex) {
  if (keysHex == nullptr) return 0;
  clearText(keysHex);
  const std::optional<std::string_view> passphrase = boundedText(keyText);
  const std::optional<std::size_t> keyLength = keyLengthOf(keyLengthBytes);
  // An empty passphrase gets past this test; generateWepKeys decides whether it yields keys.
  if (!passphrase || !keyLength) return 0;
  return generateInto(*passphrase, *keyLength, keysHex);
}

}  // extern "C"
