#include "showcast/startup/address_command_runner.h"

#include <vector>

#include "ipsetup/ipsetup_api.h"
#include "ipsetup/linux/settings.h"
#include "ipsetup/nic_records.h"
#include "platform/mac_text.h"
#include "showcast/startup/network_cards.h"

namespace showcast::app {
namespace {

// Every adapter's MAC text of the simulated PC.
std::vector<std::string> WorldAdapterMacs() {
  std::vector<std::string> macs;
  for (const auto& record : ReadNetworkCards()) macs.push_back(platform::MacText(record.mac));
  return macs;
}

}  // namespace

void CarryAddressCommand(bool renew, const std::string& managedMac) {
  const auto act = [renew](const std::string& mac) {
    if (renew) {
      NIC_NicIpRenewAddress(mac.c_str());
    } else {
      NIC_NicIpReleaseAddress(mac.c_str());
    }
  };
  if (iplinux::WorldOfAddresses() != nullptr) {
    // The simulated PC stands for Windows, where the command without an adapter name covers
    // every adapter.
    for (const std::string& mac : WorldAdapterMacs()) act(mac);
    return;
  }
  // On Linux only the wireless adapter the program manages is touched, never the PC's others.
  if (!managedMac.empty()) act(managedMac);
}

AddressCommandRunner::AddressCommandRunner(std::function<std::string()> managedMac)
    : managedMac_(std::move(managedMac)), worker_([this] { Work(); }) {}

AddressCommandRunner::~AddressCommandRunner() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void AddressCommandRunner::Start(join::AddressCommand command) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(command);
  }
  changed_.notify_all();
}

void AddressCommandRunner::Finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void AddressCommandRunner::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    const join::AddressCommand command = queue_.front();
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    CarryAddressCommand(
        command == join::AddressCommand::kRenew || command == join::AddressCommand::kRenewAll,
        managedMac_());
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace showcast::app
