// Plays arbitrary client bytes into the gateway's sessions: two clients, one presenting and one
// queued, with input cut into pieces of fuzzer-chosen sizes, with or without the strict frame
// rules, the clock now and then jumping past the sessions' deadlines. Nothing may crash or grow
// unbounded.
#include <cstddef>
#include <cstdint>
#include <span>

#include "gateway/session_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  using showcast::gateway::Clock;
  showcast::gateway::SessionSettings settings;
  settings.strict = (data[1] & 2) != 0;
  showcast::gateway::SessionServer server(settings, [](const std::string&) {});
  Clock::time_point now{};
  server.Open(1, "presenter", now);
  server.Open(2, "waiting", now);
  const std::size_t piece = data[0] % 64 + 1;
  const bool both = (data[1] & 1) != 0;
  std::span<const std::uint8_t> rest(data + 2, size - 2);
  std::uint32_t round = 0;
  std::uint32_t step = 0;
  while (!rest.empty()) {
    const std::size_t n = rest.size() < piece ? rest.size() : piece;
    const showcast::gateway::ConnectionId id = both && (round++ % 2) != 0 ? 2 : 1;
    now += std::chrono::milliseconds(++step % 16 == 0 ? 3000 : 1);
    server.Receive(id, rest.first(n), now);
    server.ExpireIdle(now);
    rest = rest.subspan(n);
  }
  server.EvictUnidentified(now);
  if (const auto* screen = server.ProjectedScreen(); screen != nullptr && screen->HasPicture()) {
    (void)screen->ToRgb();
  }
  server.Disconnected(1, now);
  server.ExpireIdle(now + std::chrono::hours(1));
  return 0;
}
