#include "sim/air/air_keeper.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "sim/air/air_network.h"
#include "sim/world_file.h"

namespace showcast::sim::air {

Keeper::Keeper(AirLayout layout, std::string worldPath)
    : layout_(std::move(layout)), worldPath_(std::move(worldPath)) {
  for (const PcLink& link : layout_.pcLinks) bridgeOf_[link.name] = CurrentBridge(layout_, link);
}

bool Keeper::Sync(std::string& error) {
  const std::optional<World> world = WorldFile(worldPath_).Load(error);
  if (!world) return false;
  const std::vector<std::string> bridges = Attachments(layout_, *world);
  bool ok = true;
  for (std::size_t i = 0; i < layout_.pcLinks.size(); ++i) {
    const PcLink& link = layout_.pcLinks[i];
    if (bridgeOf_[link.name] == bridges[i]) continue;
    std::string problem;
    // A card that changes networks loses its link in between; DHCP clients look for a new lease
    // only when they see that.
    const bool roams = !bridgeOf_[link.name].empty() && !bridges[i].empty();
    if ((roams && !Attach(layout_, link, std::string(), problem)) ||
        !Attach(layout_, link, bridges[i], problem)) {
      error = problem;
      ok = false;
      continue;
    }
    std::printf("%s: %s\n", link.name.c_str(),
                bridges[i].empty() ? "on no network" : ("on " + bridges[i]).c_str());
    bridgeOf_[link.name] = bridges[i];
  }
  std::fflush(stdout);
  return ok;
}

int Keeper::Run() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  const int watcher = inotify_init1(IN_CLOEXEC);
  const std::filesystem::path world(worldPath_);
  // The folder, not the file: a save replaces the file, which would end a watch on it.
  if (signals < 0 || watcher < 0 ||
      inotify_add_watch(watcher, world.parent_path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    std::fprintf(stderr, "showcast-air: cannot watch %s: %s\n", worldPath_.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::string error;
  if (!Sync(error)) std::fprintf(stderr, "showcast-air: %s\n", error.c_str());
  std::printf("keeping %s\n", worldPath_.c_str());
  std::fflush(stdout);
  const std::string name = world.filename().string();
  for (;;) {
    pollfd waits[2] = {{signals, POLLIN, 0}, {watcher, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if ((waits[0].revents & POLLIN) != 0) return 0;
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(watcher, buffer, sizeof buffer);
    if (n <= 0) continue;
    bool ours = false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && name == event->name) ours = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (ours && !Sync(error)) std::fprintf(stderr, "showcast-air: %s\n", error.c_str());
  }
}

}  // namespace showcast::sim::air
