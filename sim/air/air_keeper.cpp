/*
 * Turns the world file into bridge changes by comparison: Sync loads the file, asks the layout
 * functions which bridge each air end belongs on, and Place acts only where that differs from
 * bridgeOf_. Run waits in poll on two descriptors, one for stop signals and one for changes in the
 * file's folder, and calls Sync after a batch of events that names the file. A failed Sync is
 * printed and the loop goes on, so the next save is a new attempt.
 */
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
  // Starting from the bridges the links are on now lets the first Sync leave correctly placed
  // links alone.
  for (const PcLink& link : layout_.pcLinks)
    bridgeOf_[link.airEnd] = CurrentBridge(layout_, link.airEnd);
  for (const Gateway& gateway : layout_.gateways) {
    bridgeOf_[gateway.airEnd] = CurrentBridge(layout_, gateway.airEnd);
  }
}

bool Keeper::Place(const std::string& airEnd, const std::string& label, const std::string& bridge,
                   std::string& error) {
  std::string& current = bridgeOf_[airEnd];
  if (current == bridge) return true;
  // A radio that changes networks loses its link in between; DHCP clients look for a new lease
  // only when they see that.
  const bool roams = !current.empty() && !bridge.empty();
  // Going from lan0 to gwlan1 takes two Attach calls, first with an empty bridge and then with
  // gwlan1; joining from no network takes one.
  if ((roams && !Attach(layout_, airEnd, std::string(), error)) ||
      !Attach(layout_, airEnd, bridge, error)) {
    return false;
  }
  std::printf("%s: %s\n", label.c_str(),
              bridge.empty() ? "on no network" : ("on " + bridge).c_str());
  current = bridge;
  return true;
}

bool Keeper::Sync(std::string& error) {
  const std::optional<World> world = WorldFile(worldPath_).Load(error);
  if (!world) return false;
  bool ok = true;
  const std::vector<std::string> bridges = Attachments(layout_, *world);
  for (std::size_t i = 0; i < layout_.pcLinks.size(); ++i) {
    // Place stands before && so that one link's failure does not keep the later links from being
    // tried.
    ok = Place(layout_.pcLinks[i].airEnd, layout_.pcLinks[i].name, bridges[i], error) && ok;
  }
  const std::vector<std::string> gatewayBridges = GatewayAttachments(layout_, *world);
  for (std::size_t i = 0; i < layout_.gateways.size(); ++i) {
    ok = Place(layout_.gateways[i].airEnd, "gateway " + layout_.gateways[i].name, gatewayBridges[i],
               error) &&
         ok;
  }
  std::fflush(stdout);
  return ok;
}

int Keeper::Run() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Blocked signals stay pending for signalfd; unblocked, their default action would end the
  // process before Run could return 0.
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
  // The watch is already in place, so a save made during this first pass still wakes the loop.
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
    // One read can return several events; together they cause at most one Sync.
    bool ours = false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // The kernel may pad the name with null bytes, which len counts, so the name is compared as
      // a C string.
      if (event->len > 0 && name == event->name) ours = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (ours && !Sync(error)) std::fprintf(stderr, "showcast-air: %s\n", error.c_str());
  }
}

}  // namespace showcast::sim::air
