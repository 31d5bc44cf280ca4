// The client API over the ORiNOCO card of the simulated PC named by $SHOWCAST_WORLD: every call
// reads and changes the card's state in the world under the world file's lock, and keeps the
// driver's registry entries in step with the stored profiles.
// The entry points are the only names this library exports.
#pragma GCC visibility push(default)
#include "outside/waluc/waluc_api.h"
#pragma GCC visibility pop

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "outside/waluc/driver_registry.h"
#include "sim/orinoco_card.h"
#include "sim/world_file.h"

namespace {

using showcast::sim::orinoco::CardState;
using showcast::sim::orinoco::FindProfile;
using showcast::sim::orinoco::Profile;

constexpr std::uint32_t kLowestChannel = 1;
constexpr std::uint32_t kHighestChannel = 14;
constexpr std::uint32_t kInterfaceVariant = 1;
// The 802.11 limit on an SSID, in bytes.
constexpr std::size_t kSsidLimit = 32;
// Most key bytes accepted or handed out per slot; each slot's entry holds a length word followed
// by the key bytes.
constexpr std::size_t kKeyLimit = 32;

// What one API call works on. The state is a copy decoded from the adapter's settings, and
// WithCard encodes it back only if changed is set, so an operation that alters the state or the
// association must set the flag or its work is dropped. Registry writes go through the store
// directly and do not depend on the flag.
struct Card {
  showcast::sim::World& world;
  showcast::sim::NetworkAdapter& adapter;
  showcast::platform::RegistryStore& registry;
  CardState state;
  bool changed = false;
};

using Operation = std::function<std::int32_t(Card&)>;

// The first matching adapter wins. The pointer leads into world.adapters, so it must not outlive
// the world or a change to that list.
showcast::sim::NetworkAdapter* OrinocoAdapter(showcast::sim::World& world) {
  for (auto& adapter : world.adapters) {
    if (adapter.card && adapter.card->kind == showcast::sim::orinoco::kKind) return &adapter;
  }
  return nullptr;
}

// Runs `operation` on the card under the world's lock, saving its changes; WL_NO_DRIVER when the
// world or its ORiNOCO card cannot be reached.
std::int32_t WithCard(const Operation& operation) {
  const char* path = std::getenv("SHOWCAST_WORLD");
  if (path == nullptr || *path == '\0') return WL_NO_DRIVER;
  const showcast::sim::WorldFile file(path);
  // Stays WL_NO_DRIVER unless the operation runs, which covers the early returns inside the
  // callback as well as an update that never reaches it.
  std::int32_t result = WL_NO_DRIVER;
  std::string error;
  file.Update(
      [&](showcast::sim::World& world) {
        auto* adapter = OrinocoAdapter(world);
        if (adapter == nullptr) return false;
        auto registry = showcast::platform::RegistryStore::Open(file.RegistryPath(world), error);
        if (!registry) return false;
        Card card{world, *adapter, *registry,
                  showcast::sim::orinoco::StateOf(adapter->card->settings)};
        result = operation(card);
        // Returning false tells Update there is nothing to save, so plain queries leave the stored
        // settings alone.
        if (!card.changed) return false;
        adapter->card->settings = showcast::sim::orinoco::SettingsOf(card.state);
        return true;
      },
      error);
  return result;
}

// Runs `operation` on the current profile; WL_NO_PROFILE when there is none.
std::int32_t WithCurrent(const std::function<std::int32_t(Card&, Profile&)>& operation) {
  // The Profile reference handed on points into card.state.profiles, so an operation must not add
  // or remove profiles while using it.
  return WithCard([&](Card& card) {
    Profile* profile = FindProfile(card.state, card.state.currentHandle);
    return profile == nullptr ? WL_NO_PROFILE : operation(card, *profile);
  });
}

// Getters pass the caller's pointer here unchecked, so a null one is reported after the card or
// profile has been looked up, and errors from that lookup come first.
std::int32_t PutWord(std::uint32_t* out, std::uint32_t value) {
  if (out == nullptr) return WL_BAD_ARGUMENT;
  *out = value;
  return WL_SUCCESS;
}

// On entry *size is the buffer's capacity, on success the text length without its terminator. For
// "abc" a capacity of 3 is refused, while 4 succeeds and leaves *size at 3. On failure neither the
// buffer nor *size is touched.
std::int32_t PutText(const std::string& text, char* buffer, std::uint32_t* size) {
  if (buffer == nullptr || size == nullptr || *size <= text.size()) return WL_BAD_ARGUMENT;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *size = static_cast<std::uint32_t>(text.size());
  return WL_SUCCESS;
}

// Reads a little-endian word byte by byte, so the request needs no alignment and the host's byte
// order does not matter: 2C 01 00 00 gives 0x12C = 300.
std::uint32_t Word(const void* request, std::size_t offset) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, static_cast<const std::uint8_t*>(request) + offset, sizeof bytes);
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The counterpart of Word, lowest byte first: 300 is stored as 2C 01 00 00.
void SetWord(void* request, std::size_t offset, std::uint32_t value) {
  auto* bytes = static_cast<std::uint8_t*>(request) + offset;
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Requests open with their kind at offset 0 and their size at offset 4, so a non-null pointer must
// cover at least these eight bytes. The size must match exactly; a larger buffer announcing its
// own size is refused.
bool IsRequest(const void* request, std::uint32_t kind, std::uint32_t size) {
  return request != nullptr && Word(request, 0) == kind && Word(request, 4) == size;
}

// The profile takes up the encryption its driver configuration records, as the driver does when
// it loads a configuration.
void ReloadEncryption(Card& card, Profile& profile) {
  // A missing configuration or an unreadable flag yields nothing here, and the profile then keeps
  // its own setting. The card is marked changed only on a real difference.
  auto stored = showcast::waluc::StoredEncryption(card.registry, profile.configName);
  if (stored && *stored != profile.encrypted) {
    profile.encrypted = *stored;
    card.changed = true;
  }
}

// Works out the link afresh from the profile and the networks in the world. Call it after the
// profile has its final values, as later edits do not reach the association by themselves.
void Apply(Card& card, const Profile& profile) {
  card.adapter.card->association =
      showcast::sim::orinoco::AssociationFor(profile, card.world, card.adapter.mac);
  card.changed = true;
}

// The other getters rely on this one test: in any other link state they treat the association's
// channel and BSSID as meaningless.
bool Connected(const Card& card) {
  return card.adapter.card->association.linkState == 5;
}

// Null has two meanings: no link, or a link whose BSSID is not among the heard networks. Callers
// that must tell them apart test Connected first.
const showcast::sim::HeardNetwork* JoinedNetwork(const Card& card) {
  if (!Connected(card)) return nullptr;
  for (const auto& network : card.world.networks) {
    if (network.bssid == card.adapter.card->association.bssid) return &network;
  }
  return nullptr;
}

std::uint32_t QualityClass(const Card& card) {
  if (!Connected(card)) return 6;
  const auto* network = JoinedNetwork(card);
  // The card's own ad hoc network is heard by nobody else: the link is as good as it gets.
  if (network == nullptr) return 5;
  return showcast::sim::orinoco::QualityClass(showcast::sim::RssiDbm(*network));
}

std::string CurrentSsid(const Card& card) {
  if (!Connected(card)) return {};
  const auto* network = JoinedNetwork(card);
  if (network != nullptr) return network->ssid;
  // FindProfile needs a modifiable state and card is const here, so it searches a copy. The SSID
  // is returned by value and outlives that copy.
  auto state = card.state;
  const Profile* active = FindProfile(state, state.activeHandle);
  return active == nullptr ? std::string() : active->desiredSsid;
}

// The result keeps the order of world.networks, which gives the scan calls their numbering. The
// pointers lead into the world and are valid only inside the operation that asked for them.
std::vector<const showcast::sim::HeardNetwork*> Heard(const Card& card, bool accessPointsOnly) {
  std::vector<const showcast::sim::HeardNetwork*> heard;
  for (const auto& network : card.world.networks) {
    if (!accessPointsOnly || network.infrastructure) heard.push_back(&network);
  }
  return heard;
}

std::int32_t CountHeard(std::uint32_t* count, bool accessPointsOnly) {
  if (count == nullptr) return WL_BAD_ARGUMENT;
  // Counting and fetching take the lock separately, so the list may differ by the time a result is
  // fetched; ScanResult checks the number against the list it finds.
  return WithCard([&](Card& card) {
    return PutWord(count, static_cast<std::uint32_t>(Heard(card, accessPointsOnly).size()));
  });
}

std::int32_t ScanResult(void* request, std::uint32_t number, bool accessPointsOnly) {
  if (!IsRequest(request, WL_SCAN_RESULT_REQUEST, WL_SCAN_RESULT_REQUEST_SIZE)) {
    return WL_BAD_ARGUMENT;
  }
  return WithCard([&](Card& card) {
    const auto heard = Heard(card, accessPointsOnly);
    // Numbers start at 1. With three networks heard, 1 to 3 succeed and 0 or 4 gives WL_NO_MORE,
    // so a caller can also walk the list without asking for the count.
    if (number == 0 || number > heard.size()) return WL_NO_MORE;
    const auto& network = *heard[number - 1];
    auto* bytes = static_cast<std::uint8_t*>(request);
    // The kind and size in the first eight bytes stay, so the same request can be passed again for
    // the next number. Clearing the rest removes what a longer SSID from an earlier call left
    // behind.
    std::memset(bytes + 8, 0, WL_SCAN_RESULT_REQUEST_SIZE - 8);
    bytes[WL_SCAN_CHANNEL_OFFSET] = network.channel;
    std::memcpy(bytes + WL_SCAN_BSSID_OFFSET, network.bssid.data(), network.bssid.size());
    bytes[WL_SCAN_FLAGS_OFFSET] =
        network.infrastructure ? WL_SCAN_FLAG_INFRASTRUCTURE : WL_SCAN_FLAG_AD_HOC;
    const std::size_t length = std::min(network.ssid.size(), kSsidLimit);
    // An SSID is counted, not terminated: all 32 bytes may be its own, in a field zeroed above.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    std::memcpy(bytes + WL_SCAN_SSID_OFFSET, network.ssid.data(), length);
    return WL_SUCCESS;
  });
}

// The length is explicit, so an SSID may contain zero bytes, and length 0 with a non-null pointer
// clears it. Marking the card changed is left to the caller.
std::int32_t SetSsid(Profile& profile, const char* ssid, std::uint32_t length) {
  if (ssid == nullptr || length > kSsidLimit) return WL_BAD_ARGUMENT;
  profile.desiredSsid.assign(ssid, length);
  return WL_SUCCESS;
}

}  // namespace

extern "C" {

// Opens no session: success means that the world, its card and its registry could be reached just
// now.
int32_t WLConnect(void) {
  return WithCard([](Card&) { return WL_SUCCESS; });
}

// Each call takes and gives up the world by itself, so there is nothing to release here.
int32_t WLDisconnect(void) {
  return WL_SUCCESS;
}

int32_t WLChannelGet(uint32_t* channel) {
  return WithCard([&](Card& card) {
    // Without a link the call still succeeds and reports channel 0.
    return PutWord(channel, Connected(card) ? card.adapter.card->association.channel : 0u);
  });
}

int32_t WLDAISupRangeGet(uint32_t* lowestChannel, uint32_t* highestChannel) {
  if (lowestChannel == nullptr || highestChannel == nullptr) return WL_BAD_ARGUMENT;
  // The range is fixed, but going through WithCard makes the call fail with WL_NO_DRIVER when
  // there is no card.
  return WithCard([&](Card&) {
    *lowestChannel = kLowestChannel;
    *highestChannel = kHighestChannel;
    return WL_SUCCESS;
  });
}

int32_t WLDAICompatibilityGet(uint32_t* variant, uint32_t* version) {
  if (variant == nullptr || version == nullptr) return WL_BAD_ARGUMENT;
  return WithCard([&](Card& card) {
    *variant = kInterfaceVariant;
    *version = card.adapter.card->driverVersion;
    return WL_SUCCESS;
  });
}

int32_t WLDesiredSSIDGet(char* ssid, uint32_t* size) {
  return WithCard([&](Card& card) {
    const Profile* active = FindProfile(card.state, card.state.activeHandle);
    return active == nullptr ? WL_NO_PROFILE : PutText(active->desiredSsid, ssid, size);
  });
}

// Changes the active profile and rejoins at once, unlike WLCurrentProfileDesiredSSIDSet, which
// only edits the current profile. A refused SSID skips Apply, so neither the profile nor the link
// changes.
int32_t WLDesiredSSIDSet(const char* ssid, uint32_t length) {
  return WithCard([&](Card& card) {
    Profile* active = FindProfile(card.state, card.state.activeHandle);
    if (active == nullptr) return WL_NO_PROFILE;
    const std::int32_t result = SetSsid(*active, ssid, length);
    if (result == WL_SUCCESS) Apply(card, *active);
    return result;
  });
}

// Reports the network actually joined, where WLDesiredSSIDGet reports the one asked for. Without a
// link the text is empty and its size 0, yet the call succeeds.
int32_t WLCurrentSSIDGet(char* ssid, uint32_t* size) {
  return WithCard([&](Card& card) { return PutText(CurrentSsid(card), ssid, size); });
}

int32_t WLCurrentTXRateGet(uint32_t* rateMbps) {
  return WithCard([&](Card& card) { return PutWord(rateMbps, card.state.txRateMbps); });
}

// The buffer must hold a whole BSSID, since no size is passed. Without a link it is filled with
// zeros, not left as it was.
int32_t WLCurrentBSSIDGet(uint8_t* bssid) {
  if (bssid == nullptr) return WL_BAD_ARGUMENT;
  return WithCard([&](Card& card) {
    const auto& association = card.adapter.card->association;
    if (Connected(card)) {
      std::memcpy(bssid, association.bssid.data(), association.bssid.size());
    } else {
      std::memset(bssid, 0, association.bssid.size());
    }
    return WL_SUCCESS;
  });
}

int32_t WLPortStatusGet(uint32_t* status) {
  return WithCard([&](Card& card) {
    // The order decides the answer: a missing active profile counts as a disabled port before the
    // link is looked at, and the profile's createIbss matters only once there is a link.
    const Profile* active = FindProfile(card.state, card.state.activeHandle);
    if (active == nullptr) return PutWord(status, WL_PORT_DISABLED);
    if (!Connected(card)) return PutWord(status, WL_PORT_OUT_OF_RANGE);
    return PutWord(status,
                   active->createIbss != 0 ? WL_PORT_CONNECTED_IBSS : WL_PORT_CONNECTED_BSS);
  });
}

int32_t WLCommunicationsQualityGet(void* request) {
  if (!IsRequest(request, WL_QUALITY_REQUEST, WL_QUALITY_REQUEST_SIZE)) return WL_BAD_ARGUMENT;
  return WithCard([&](Card& card) {
    SetWord(request, WL_QUALITY_CLASS_OFFSET, QualityClass(card));
    return WL_SUCCESS;
  });
}

int32_t WLScanAPGet(uint32_t* count) {
  return CountHeard(count, true);
}

int32_t WLScanAPResultGet(void* request, uint32_t number) {
  return ScanResult(request, number, true);
}

int32_t WLScanNetworkGet(uint32_t* count) {
  return CountHeard(count, false);
}

int32_t WLScanNetworkResultGet(void* request, uint32_t number) {
  return ScanResult(request, number, false);
}

int32_t WLInitializeProfiles(void) {
  return WithCard([](Card& card) {
    for (const auto& profile : card.state.profiles) {
      // A store failure returns before the current profile is reset, so the selection stays as it
      // was.
      if (!showcast::waluc::EnsureConfiguration(card.registry, profile)) return WL_NO_DRIVER;
    }
    if (card.state.currentHandle != card.state.activeHandle) {
      card.state.currentHandle = card.state.activeHandle;
      card.changed = true;
    }
    return WL_SUCCESS;
  });
}

int32_t WLProfileIns(const char* configName, uint32_t* handle) {
  if (configName == nullptr || *configName == '\0' || handle == nullptr) return WL_BAD_ARGUMENT;
  return WithCard([&](Card& card) {
    Profile profile;
    // The counter is advanced in the copied state. If the configuration cannot be created, changed
    // stays false and the advance is discarded with the copy.
    profile.handle = card.state.nextHandle++;
    profile.configName = configName;
    if (!showcast::waluc::EnsureConfiguration(card.registry, profile)) return WL_NO_DRIVER;
    card.state.profiles.push_back(profile);
    // Handle 0 means that no profile is active, so the first one inserted takes that place. The
    // link is not worked out here; WLActiveProfileSet does that.
    if (card.state.activeHandle == 0) card.state.activeHandle = profile.handle;
    card.changed = true;
    *handle = profile.handle;
    return WL_SUCCESS;
  });
}

int32_t WLProfileDel(uint32_t handle) {
  return WithCard([&](Card& card) {
    Profile* profile = FindProfile(card.state, handle);
    if (profile == nullptr) return WL_NO_PROFILE;
    // Refusing to delete the active profile keeps activeHandle valid, which the fallback for the
    // current profile below depends on.
    if (profile->handle == card.state.activeHandle) return WL_BAD_ARGUMENT;
    // Runs while the profile still exists, as its name is needed. A configuration that was not
    // stored does not stop the deletion.
    showcast::waluc::RemoveConfiguration(card.registry, profile->configName);
    if (card.state.currentHandle == profile->handle)
      card.state.currentHandle = card.state.activeHandle;
    // Copied out because erase_if shifts later profiles into the freed place, so reading through
    // the pointer during the erase could yield another profile's handle.
    const std::uint32_t removed = profile->handle;
    std::erase_if(card.state.profiles, [&](const Profile& p) { return p.handle == removed; });
    card.changed = true;
    return WL_SUCCESS;
  });
}

// Selects the profile that the WLCurrentProfile calls work on; nothing is returned but the status.
// The active profile and the link stay as they are.
int32_t WLCurrentProfileGet(uint32_t numberOrHandle) {
  return WithCard([&](Card& card) {
    Profile* profile = FindProfile(card.state, numberOrHandle);
    if (profile == nullptr) return WL_NO_PROFILE;
    ReloadEncryption(card, *profile);
    if (card.state.currentHandle != profile->handle) {
      // Stores the handle of the profile found, not the argument, which may have been a number.
      card.state.currentHandle = profile->handle;
      card.changed = true;
    }
    return WL_SUCCESS;
  });
}

int32_t WLActiveProfileGet(uint32_t* handle) {
  return WithCard([&](Card& card) {
    // Looks the profile up first, so a handle that names no profile is not passed on to the
    // caller.
    if (FindProfile(card.state, card.state.activeHandle) == nullptr) return WL_NO_PROFILE;
    return PutWord(handle, card.state.activeHandle);
  });
}

int32_t WLCurrentProfileChannelGet(uint32_t* channel) {
  return WithCurrent([&](Card&, Profile& profile) { return PutWord(channel, profile.channel); });
}

int32_t WLCurrentProfileChannelSet(uint32_t channel) {
  if (channel < kLowestChannel || channel > kHighestChannel) return WL_BAD_ARGUMENT;
  // The new channel is stored in the profile but the link is not recalculated; activating the
  // profile with WLActiveProfileSet does that.
  return WithCurrent([&](Card& card, Profile& profile) {
    profile.channel = channel;
    card.changed = true;
    return WL_SUCCESS;
  });
}

// The handle is passed by pointer but only read. Makes the profile both active and current, then
// joins its network.
int32_t WLActiveProfileSet(uint32_t* handle) {
  if (handle == nullptr) return WL_BAD_ARGUMENT;
  return WithCard([&](Card& card) {
    Profile* profile = FindProfile(card.state, *handle);
    if (profile == nullptr) return WL_NO_PROFILE;
    // Must come before Apply, because the association is worked out from the profile and should
    // see the encryption its configuration records.
    ReloadEncryption(card, *profile);
    card.state.activeHandle = card.state.currentHandle = profile->handle;
    Apply(card, *profile);
    return WL_SUCCESS;
  });
}

int32_t WLCurrentProfileDesiredSSIDGet(char* ssid, uint32_t* size) {
  return WithCurrent(
      [&](Card&, Profile& profile) { return PutText(profile.desiredSsid, ssid, size); });
}

int32_t WLCurrentProfileDesiredSSIDSet(const char* ssid, uint32_t length) {
  return WithCurrent([&](Card& card, Profile& profile) {
    const std::int32_t result = SetSsid(profile, ssid, length);
    // A refused SSID leaves the flag false, so nothing is saved.
    card.changed = result == WL_SUCCESS;
    return result;
  });
}

int32_t WLCurrentProfilePortTypeGet(uint32_t* portType) {
  return WithCurrent([&](Card&, Profile& profile) { return PutWord(portType, profile.portType); });
}

int32_t WLCurrentProfileCreateIBSSGet(uint32_t* createIbss) {
  return WithCurrent(
      [&](Card&, Profile& profile) { return PutWord(createIbss, profile.createIbss); });
}

int32_t WLCurrentProfilePMEnabledGet(uint32_t* enabled) {
  return WithCurrent([&](Card&, Profile& profile) { return PutWord(enabled, profile.pmEnabled); });
}

int32_t WLCurrentProfilePMEnabledSet(uint32_t enabled) {
  if (enabled > 1) return WL_BAD_ARGUMENT;
  return WithCurrent([&](Card& card, Profile& profile) {
    profile.pmEnabled = enabled;
    card.changed = true;
    return WL_SUCCESS;
  });
}

int32_t WLCurrentProfileCreateIBSSSet(uint32_t createIbss) {
  if (createIbss > 1) return WL_BAD_ARGUMENT;
  return WithCurrent([&](Card& card, Profile& profile) {
    // If this profile is also the active one, WLPortStatusGet reports the other kind of connection
    // from now on, although the link itself is not recalculated.
    profile.createIbss = createIbss;
    card.changed = true;
    return WL_SUCCESS;
  });
}

int32_t WLCurrentProfileEncryptionGet(void* request) {
  if (!IsRequest(request, WL_ENCRYPTION_REQUEST, WL_ENCRYPTION_REQUEST_SIZE)) {
    return WL_BAD_ARGUMENT;
  }
  return WithCurrent([&](Card&, Profile& profile) {
    auto* bytes = static_cast<std::uint8_t*>(request);
    // Keeps the kind and size, and zeroes the rest so that the unused tail of a short or empty key
    // holds no old bytes.
    std::memset(bytes + 8, 0, WL_ENCRYPTION_REQUEST_SIZE - 8);
    SetWord(request, WL_ENCRYPTION_DEFAULT_KEY_OFFSET, profile.keyIndex);
    for (std::size_t slot = 0; slot < profile.keys.size(); ++slot) {
      // Entries lie back to back, so slot 2 starts two entry sizes past the first; its length word
      // comes first and the key bytes follow four bytes in.
      const std::size_t entry = WL_ENCRYPTION_KEYS_OFFSET + slot * WL_ENCRYPTION_KEY_ENTRY_SIZE;
      const auto& key = profile.keys[slot];
      const std::size_t length = std::min(key.size(), kKeyLimit);
      SetWord(request, entry, static_cast<std::uint32_t>(length));
      // An empty key has no storage to copy from: memcpy must not see its null data pointer.
      std::copy_n(key.data(), length, bytes + entry + 4);
    }
    return WL_SUCCESS;
  });
}

int32_t WLCurrentProfileEncryptionSet(const void* request) {
  if (!IsRequest(request, WL_ENCRYPTION_REQUEST, WL_ENCRYPTION_REQUEST_SIZE)) {
    return WL_BAD_ARGUMENT;
  }
  const std::uint32_t keyIndex = Word(request, WL_ENCRYPTION_DEFAULT_KEY_OFFSET);
  if (keyIndex >= showcast::sim::orinoco::kKeySlots) return WL_BAD_ARGUMENT;
  const auto* bytes = static_cast<const std::uint8_t*>(request);
  // All lengths are checked before the profile is touched, so one bad slot rejects the request as
  // a whole. A length of 32 passes and 33 is refused.
  for (std::size_t slot = 0; slot < showcast::sim::orinoco::kKeySlots; ++slot) {
    if (Word(request, WL_ENCRYPTION_KEYS_OFFSET + slot * WL_ENCRYPTION_KEY_ENTRY_SIZE) >
        kKeyLimit) {
      return WL_BAD_ARGUMENT;
    }
  }
  return WithCurrent([&](Card& card, Profile& profile) {
    profile.keyIndex = keyIndex;
    // The copy trusts the lengths checked above for kKeySlots slots, so profile.keys must not have
    // more slots than that. A zero length empties its slot.
    for (std::size_t slot = 0; slot < profile.keys.size(); ++slot) {
      const std::size_t entry = WL_ENCRYPTION_KEYS_OFFSET + slot * WL_ENCRYPTION_KEY_ENTRY_SIZE;
      const auto* key = bytes + entry + 4;
      profile.keys[slot].assign(key, key + Word(request, entry));
    }
    card.changed = true;
    return showcast::waluc::StoreEncryption(card.registry, profile) ? WL_SUCCESS : WL_NO_DRIVER;
  });
}

int32_t WLCurrentProfileEncryptedGet(uint32_t* encrypted) {
  return WithCurrent(
      [&](Card&, Profile& profile) { return PutWord(encrypted, profile.encrypted ? 1u : 0u); });
}

int32_t WLCurrentProfileEncryptedSet(uint32_t encrypted) {
  if (encrypted > 1) return WL_BAD_ARGUMENT;
  return WithCurrent([&](Card& card, Profile& profile) {
    profile.encrypted = encrypted == 1;
    card.changed = true;
    // The registry has to follow the profile: ReloadEncryption takes the recorded flag when the
    // profile is next selected or activated, and an old one would undo this change.
    return showcast::waluc::StoreEncryption(card.registry, profile) ? WL_SUCCESS : WL_NO_DRIVER;
  });
}

int32_t WLConfigNameGet(uint32_t numberOrHandle, char* name, uint32_t* size) {
  return WithCard([&](Card& card) {
    // Works on the profile asked for without selecting it, so a caller can list names while the
    // current profile stays put.
    const Profile* profile = FindProfile(card.state, numberOrHandle);
    return profile == nullptr ? WL_NO_PROFILE : PutText(profile->configName, name, size);
  });
}

int32_t WLFirstProfileHandleGet(uint32_t* handle) {
  if (handle == nullptr) return WL_BAD_ARGUMENT;
  return WithCard([&](Card& card) {
    *handle = card.state.profiles.empty() ? 0 : card.state.profiles.front().handle;
    // No profile has handle 0, so it doubles as the end mark: an empty list gives 0 together with
    // WL_NO_MORE.
    return *handle == 0 ? WL_NO_MORE : WL_SUCCESS;
  });
}

int32_t WLNextProfileHandleGet(uint32_t handle, uint32_t* next) {
  if (next == nullptr) return WL_BAD_ARGUMENT;
  return WithCard([&](Card& card) {
    // The number counts from 1, so used as an index it already points at the following profile.
    // With three profiles, the second has number 2 and leads to profiles[2], the third; number 3
    // is past the end and gives 0. An unknown handle has number 0 and also ends the walk.
    const std::uint32_t number = showcast::sim::orinoco::ProfileNumber(card.state, handle);
    *next = number == 0 || number >= card.state.profiles.size()
                ? 0
                : card.state.profiles[number].handle;
    return *next == 0 ? WL_NO_MORE : WL_SUCCESS;
  });
}

int32_t WLCurrentProfileNumberGet(uint32_t* number) {
  return WithCurrent([&](Card& card, Profile& profile) {
    // This is the position in the list, so it can drop when an earlier profile is deleted, while
    // the handle stays the same.
    return PutWord(number, showcast::sim::orinoco::ProfileNumber(card.state, profile.handle));
  });
}

}  // extern "C"
