// The address commands ("ipconfig /release", "/renew") as this program carries them out: on the
// managed wireless adapter only, or on every adapter of a simulated PC as Windows would.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "showcast/join/join_ports.h"

namespace showcast::app {

// Releases or renews the address of the adapter with MAC text `managedMac` (nothing when it is
// empty), or of every adapter of the simulated PC; returns when done.
void CarryAddressCommand(bool renew, const std::string& managedMac);

// Runs the address commands one after the other on a thread of its own, as "ipconfig" runs
// beside the program; the commands still queued when it is destroyed are carried out first, so
// that the PC is not left half released.
class AddressCommandRunner {
 public:
  // `managedMac` names the adapter the commands act on; on a simulated PC they act on every
  // adapter of the world, as the Windows command does.
  explicit AddressCommandRunner(std::function<std::string()> managedMac);
  ~AddressCommandRunner();
  AddressCommandRunner(const AddressCommandRunner&) = delete;
  AddressCommandRunner& operator=(const AddressCommandRunner&) = delete;

  // Queues the command and returns at once.
  void Start(join::AddressCommand command);
  // Waits until every queued command has been carried out.
  void Finish();

 private:
  void Work();

  std::function<std::string()> managedMac_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<join::AddressCommand> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace showcast::app
