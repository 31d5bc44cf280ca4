/*
 * Reaches the WEP key library through function pointers looked up at run time, so the program can
 * start without it. BindKeyForge fills one process-wide Binding and has to run first; the other
 * functions only read it and give false or nothing while any pointer is missing. Results come back
 * through zeroed local buffers that are copied into strings. A return of 0 from the library is
 * passed on as failure.
 */
#include "prismcard/keyforge_binding.h"

#include <dlfcn.h>

#include <cstring>

#include "outside/keyforge/keyforge_api.h"

namespace showcast::prismcard {
namespace {

struct Binding {
  void* library = nullptr;
  // decltype takes the signatures from the library's header without creating a link-time reference
  // to the functions.
  decltype(&Wep_Init) init = nullptr;
  decltype(&Wep_Encrypt) encrypt = nullptr;
  decltype(&Wep_Decrypt) decrypt = nullptr;
  decltype(&Wep_GenWepKeys) generate = nullptr;
  bool tried = false;

  bool Complete() const {
    return init != nullptr && encrypt != nullptr && decrypt != nullptr && generate != nullptr;
  }
  // The library stays loaded until the card library itself is unloaded.
  ~Binding() {
    if (library != nullptr) dlclose(library);
  }
};

Binding& Bound() {
  static Binding binding;
  return binding;
}

template <typename Fn>
Fn Entry(void* library, const char* name) {
  return reinterpret_cast<Fn>(dlsym(library, name));
}

// Texts handed to the library never exceed its buffer, whatever the caller's record held.
std::string Bounded(const std::string& text) {
  // Leaves room for the terminator: at most 255 characters for a 256-byte buffer. Longer text is
  // cut without a report.
  return text.substr(0, kKeyForgeTextBytes - 1);
}

}  // namespace

void BindKeyForge() {
  Binding& binding = Bound();
  if (binding.tried) return;
  // Set before the load, so a library that fails to open is not tried again in this process.
  binding.tried = true;
  binding.library = dlopen(kKeyForgeFile, RTLD_NOW | RTLD_LOCAL);
  if (binding.library == nullptr) return;
  binding.init = Entry<decltype(&Wep_Init)>(binding.library, "Wep_Init");
  binding.encrypt = Entry<decltype(&Wep_Encrypt)>(binding.library, "Wep_Encrypt");
  binding.decrypt = Entry<decltype(&Wep_Decrypt)>(binding.library, "Wep_Decrypt");
  binding.generate = Entry<decltype(&Wep_GenWepKeys)>(binding.library, "Wep_GenWepKeys");
}

bool KeyForgeReady(std::uint8_t wepGenMode) {
  const Binding& binding = Bound();
  // init runs on every call, but only once Complete has shown that its pointer is set.
  return binding.Complete() && binding.init(wepGenMode) != 0;
}

std::optional<std::string> SealText(const std::string& macText, const std::uint8_t* identity,
                                    const std::string& input, bool stampFlag, bool generatedFlag) {
  const Binding& binding = Bound();
  if (!binding.Complete()) return std::nullopt;
  char output[kKeyForgeTextBytes] = {};
  if (binding.encrypt(macText.c_str(), identity, Bounded(input).c_str(), output, stampFlag ? 1 : 0,
                      generatedFlag ? 1 : 0) == 0) {
    return std::nullopt;
  }
  // The bounded length keeps the copy inside `output` even if the library fills it without a
  // terminator.
  return std::string(output, strnlen(output, sizeof output));
}

std::optional<OpenedKeys> OpenText(const std::string& macText, const std::uint8_t* identity,
                                   const std::string& stored, std::int32_t keyLength,
                                   bool generated) {
  const Binding& binding = Bound();
  if (!binding.Complete()) return std::nullopt;
  char keysHex[kKeyForgeTextBytes] = {};
  char keyText[kKeyForgeTextBytes] = {};
  if (binding.decrypt(macText.c_str(), identity, Bounded(stored).c_str(), keysHex, keyText,
                      keyLength, generated ? 1 : 0) == 0) {
    return std::nullopt;
  }
  return OpenedKeys{std::string(keysHex, strnlen(keysHex, sizeof keysHex)),
                    std::string(keyText, strnlen(keyText, sizeof keyText))};
}

std::optional<std::string> GenerateKeys(const std::string& keyText, std::int32_t keyLength) {
  const Binding& binding = Bound();
  if (!binding.Complete()) return std::nullopt;
  char keysHex[kKeyForgeTextBytes] = {};
  if (binding.generate(Bounded(keyText).c_str(), keyLength, keysHex) == 0) return std::nullopt;
  return std::string(keysHex, strnlen(keysHex, sizeof keysHex));
}

}  // namespace showcast::prismcard
