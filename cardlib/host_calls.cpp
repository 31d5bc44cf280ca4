/*
 * Looks up two optional functions in the running program by name on each call and falls back to
 * plain library calls when they are missing.
 */
#include "cardlib/host_calls.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

namespace showcast::cardlib {
namespace {

// How long the host's pump is given at a time, so the wait as a whole keeps its length.
constexpr std::chrono::milliseconds kPumpSliceMs{10};

template <typename Fn>
Fn HostFunction(const char* symbol) {
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, symbol));
}

}  // namespace

void WaitPumping(std::chrono::milliseconds wait) {
  const auto pump = HostFunction<ShowcastHostPumpFn>(kHostPumpSymbol);
  if (pump == nullptr) {
    std::this_thread::sleep_for(wait);
    return;
  }
  const auto end = std::chrono::steady_clock::now() + wait;
  for (auto now = std::chrono::steady_clock::now(); now < end;
       now = std::chrono::steady_clock::now()) {
    // Rounding up keeps a rest below one millisecond from becoming a zero wait. A wait of 25 ms
    // with a pump that uses its full slice goes 10, 10, 5.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
    pump(static_cast<std::uint32_t>(std::min(left, kPumpSliceMs).count()));
  }
}

void ShowHostMessage(std::string_view text, std::string_view caption) {
  const auto messageBox = HostFunction<ShowcastHostMessageBoxFn>(kHostMessageBoxSymbol);
  if (messageBox == nullptr) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    return;
  }
  // The copies add the terminating null that a string_view need not have, and they live until the
  // call returns.
  messageBox(std::string(text).c_str(), std::string(caption).c_str());
}

}  // namespace showcast::cardlib
