#include "outside/echoprobe/echoprobe_api.h"

#include <cstddef>

#include "outside/echoprobe/address_text.h"
#include "outside/echoprobe/echo_prober.h"
#include "outside/echoprobe/free_address_search.h"
#include "outside/echoprobe/probe_settings.h"

namespace {

namespace ep = showcast::echoprobe;

constexpr int32_t kSucceeded = 0;
constexpr int32_t kFailed = 1;

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t PingInit(void) {
  try {
    // The socket is closed again before the return, so success reserves nothing for later calls.
    return ep::IcmpSocket::OpenAny() ? kSucceeded : kFailed;
  } catch (...) {
    return kFailed;
  }
}

extern "C" __attribute__((visibility("default"))) int32_t StartPing(const char* address) {
  try {
    const auto target = ep::ParseDottedAddress(address);
    if (!target) return kFailed;
    return ep::PingOnce(*target, ep::PingTimeoutMs()) ? kSucceeded : kFailed;
  } catch (...) {
    return kFailed;
  }
}

extern "C" __attribute__((visibility("default"))) int32_t GetFreeIPAddress(const char* ownAddress,
                                                                           char* out,
                                                                           int32_t count) {
  try {
    if (out == nullptr || count < 1) return 0;
    const auto own = ep::ParseDottedAddress(ownAddress);
    if (!own) return 0;
    ep::SystemInterfaceAddresses interfaces;
    ep::IcmpEchoProber prober;
    ep::ProcArpTable neighbours;
    ep::SearchPorts ports{interfaces, prober, neighbours, ep::SteadyNowMs};
    ep::SearchLimits limits;
    limits.probeWaitMs = ep::PingTimeoutMs();
    limits.totalMs = ep::FreeAddressTimeoutMs();
    const auto free = ep::FindFreeAddresses(*own, static_cast<std::size_t>(count), limits, ports);
    for (std::size_t index = 0; index < free.size(); ++index) {
      ep::WriteDottedAddress(free[index], out + index * ep::kAddressSlotBytes);
    }
    return static_cast<int32_t>(free.size());
  } catch (...) {
    return 0;
  }
}
