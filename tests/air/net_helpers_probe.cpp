// Calls GateLink's and EchoProbe's address helpers as the program does, libraries loaded by file
// name and entries bound by name, and prints what they answered, so a test can run it inside the
// PC's namespace of the air world.
//
//   net_helpers_probe status SERVICE_NAME   -> "status RESULT ADDRESS MASK"
//   net_helpers_probe ping ADDRESS          -> "ping RESULT MILLISECONDS"
//   net_helpers_probe free OWN_ADDRESS N    -> "free RESULT" then one "slot TEXT" per slot of N
#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "outside/echoprobe/echoprobe_api.h"
#include "outside/gatelink/gatelink_api.h"

namespace {

// Room the program gives the free-address search.
constexpr std::size_t kFreeAreaBytes = 512;
constexpr std::size_t kSlotBytes = ECHOPROBE_ADDRESS_SLOT_BYTES;

template <typename Function>
Function Bind(void* library, const char* name) {
  void* entry = library == nullptr ? nullptr : dlsym(library, name);
  if (entry == nullptr) {
    std::fprintf(stderr, "no entry %s\n", name);
    std::exit(2);
  }
  return reinterpret_cast<Function>(entry);
}

void* Load(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    std::exit(2);
  }
  return library;
}

int Status(const char* serviceName) {
  void* gateLink = Load(GATELINK_LIBRARY_PATH);
  Bind<decltype(&::Init_Socket)>(gateLink, "Init_Socket")();
  const auto getStatus = Bind<decltype(&::GetLocalNetStatus)>(gateLink, "GetLocalNetStatus");
  std::array<char, 16> address{};
  std::array<char, 16> mask{};
  const int32_t result = getStatus(serviceName, static_cast<int32_t>(std::strlen(serviceName)),
                                   address.data(), mask.data());
  std::printf("status %d %.16s %.16s\n", result, address.data(), mask.data());
  return 0;
}

int Ping(const char* address) {
  void* echoProbe = Load(ECHOPROBE_LIBRARY_PATH);
  Bind<decltype(&::PingInit)>(echoProbe, "PingInit")();
  const auto startPing = Bind<decltype(&::StartPing)>(echoProbe, "StartPing");
  const auto started = std::chrono::steady_clock::now();
  const int32_t result = startPing(address);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  std::printf("ping %d %lld\n", result, static_cast<long long>(took.count()));
  return 0;
}

int Free(const char* own, int count) {
  if (count < 1 || static_cast<std::size_t>(count) * kSlotBytes > kFreeAreaBytes) {
    std::fprintf(stderr, "count must be 1 to %zu\n", kFreeAreaBytes / kSlotBytes);
    return 2;
  }
  void* gateLink = Load(GATELINK_LIBRARY_PATH);
  void* echoProbe = Load(ECHOPROBE_LIBRARY_PATH);
  Bind<decltype(&::Init_Socket)>(gateLink, "Init_Socket")();
  Bind<decltype(&::PingInit)>(echoProbe, "PingInit")();
  const auto getFree = Bind<decltype(&::GetFreeIPAddress)>(echoProbe, "GetFreeIPAddress");
  std::array<char, kFreeAreaBytes> area{};
  const int32_t result = getFree(own, area.data(), count);
  std::printf("free %d\n", result);
  for (int slot = 0; slot < count; ++slot) {
    const char* text = area.data() + static_cast<std::size_t>(slot) * kSlotBytes;
    std::printf("slot %.*s\n", static_cast<int>(strnlen(text, kSlotBytes)), text);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "status" && argc == 3) return Status(argv[2]);
  if (command == "ping" && argc == 3) return Ping(argv[2]);
  if (command == "free" && argc == 4) return Free(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: %s status SERVICE_NAME | ping ADDRESS | free OWN_ADDRESS COUNT\n",
               argv[0]);
  return 2;
}
