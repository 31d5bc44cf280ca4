#include "outside/ndis/nm_backend.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "outside/ndis/ndis_api.h"

namespace showcast::ndis {
namespace {

constexpr std::string_view kDevicePrefix = "\\Device\\";
constexpr std::uint32_t kWepHeaderSize = 12;
constexpr std::uint32_t kWepTransmitKey = 0x80000000u;
constexpr std::uint32_t kWepKeySlots = 4;
constexpr std::uint32_t kBeaconPeriod = 100;
constexpr std::uint32_t kBand5StartMhz = 4900;
constexpr std::uint32_t kKbitPer100Bit = 10;

// What the backend keeps of one device between requests, by interface name.
struct DeviceMemory {
  std::string startUuid;  // "" when the device ran nothing when first met
  std::string startSsid;
  std::uint32_t mode = kModeInfrastructure;
  std::uint32_t wepStatus = kWepDisabled;
  std::array<std::vector<std::uint8_t>, kWepKeySlots> wepKeys;
  std::uint32_t transmitKey = 0;
  std::uint32_t dsConfigKhz = 0;  // from a configuration set: the channel of an ad hoc join
  std::string lastSetSsid;
};

RequestOutcome Done(std::uint32_t bytes) {
  return {W32N_STATUS_SUCCESS, bytes, 0};
}

RequestOutcome Failed(std::uint32_t status) {
  return {status, 0, 0};
}

RequestOutcome TooShort(std::uint32_t needed) {
  return {W32N_STATUS_BUFFER_TOO_SHORT, 0, needed};
}

RequestOutcome BadLength(std::uint32_t needed) {
  return {W32N_STATUS_INVALID_LENGTH, 0, needed};
}

RequestOutcome Word(std::span<std::uint8_t> buffer, std::uint32_t value) {
  if (buffer.size() < 4) return TooShort(4);
  PutLe32(buffer, 0, value);
  return Done(4);
}

RequestOutcome Mac(std::span<std::uint8_t> buffer, const nm::MacBytes& mac) {
  if (buffer.size() < mac.size()) return TooShort(static_cast<std::uint32_t>(mac.size()));
  std::copy(mac.begin(), mac.end(), buffer.begin());
  return Done(static_cast<std::uint32_t>(mac.size()));
}

// NetworkManager scales a dBm figure linearly from -100 (0 %) to -40 (100 %); this undoes it.
std::int32_t RssiFromStrength(std::uint8_t strengthPercent) {
  const std::int32_t percent = std::min<std::int32_t>(strengthPercent, 100);
  return kNoSignalDbm + percent * 60 / 100;
}

std::uint32_t ChannelFromDsConfig(std::uint32_t dsConfigKhz) {
  const std::uint32_t mhz = dsConfigKhz / 1000;
  if (mhz == 2484) return 14;
  if (mhz > 2407 && mhz < 2484) return (mhz - 2407) / 5;
  if (mhz > 5000 && mhz < 6000) return (mhz - 5000) / 5;
  return 0;
}

// "1.42.4" as a driver version word: major in bits 16-23, minor in 8-15, micro in 0-7.
std::uint32_t VersionWord(const std::string& version) {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned micro = 0;
  if (std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &micro) < 1) return 0;
  return (major & 0xFF) << 16 | (minor & 0xFF) << 8 | (micro & 0xFF);
}

// An SSID as a notice can show it: printable bytes as they are, the others as \xNN.
std::string Printable(const std::string& ssid) {
  std::string text;
  for (const char byte : ssid) {
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 0x20 && code < 0x7F && byte != '\\') {
      text.push_back(byte);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
      text += escaped;
    }
  }
  return text;
}

void PutBssidItem(std::span<std::uint8_t> item, const nm::AccessPoint& point) {
  std::fill(item.begin(), item.end(), std::uint8_t{0});
  PutLe32(item, 0, kBssidItemSize);
  std::copy(point.bssid.begin(), point.bssid.end(), item.begin() + 4);
  const auto ssidLength = std::min<std::size_t>(point.ssid.size(), kMaxSsidLength);
  PutLe32(item, 12, static_cast<std::uint32_t>(ssidLength));
  std::memcpy(item.data() + 16, point.ssid.data(), ssidLength);
  PutLe32(item, 48, point.privacy ? 1 : 0);
  PutLe32(item, 52, static_cast<std::uint32_t>(RssiFromStrength(point.strengthPercent)));
  PutLe32(item, 56, point.frequencyMhz >= kBand5StartMhz ? kNetworkTypeOfdm5 : kNetworkTypeDs);
  PutConfiguration(item, 60, kBeaconPeriod, point.frequencyMhz * 1000);
  PutLe32(item, 92, point.infrastructure ? kModeInfrastructure : kModeAdHoc);
}

class NmBackend final : public NdisBackend {
 public:
  NmBackend(std::unique_ptr<nm::Client> client, NoticeSink notices)
      : client_(std::move(client)), notices_(std::move(notices)) {}

  PlatformIdentity Platform() override { return {true, 5, 1}; }

  std::optional<AdapterInfo> AdapterForSubkey(std::string_view subkeyName) override {
    std::lock_guard lock(mutex_);
    auto device = Find(subkeyName);
    if (!device) return std::nullopt;
    return InfoOf(*device);
  }

  std::optional<AdapterInfo> AdapterAt(std::size_t index) override {
    std::lock_guard lock(mutex_);
    const auto devices = ManagedDevices();
    if (index >= devices.size()) return std::nullopt;
    Meet(devices[index]);
    return InfoOf(devices[index]);
  }

  std::optional<std::string> Open(std::string_view deviceName) override {
    if (!deviceName.starts_with(kDevicePrefix)) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto device = Find(deviceName.substr(kDevicePrefix.size()));
    if (!device) return std::nullopt;
    return device->interface;
  }

  RequestOutcome Request(std::string_view serviceName, std::uint32_t requestType, std::uint32_t oid,
                         std::span<std::uint8_t> buffer) override {
    std::lock_guard lock(mutex_);
    auto device = Find(serviceName);
    if (!device) return Failed(W32N_STATUS_FAILURE);
    DeviceMemory& memory = memories_.at(device->interface);
    return requestType == W32N_REQUEST_SET ? Set(*device, memory, oid, buffer)
                                           : Query(*device, memory, oid, buffer);
  }

 private:
  std::vector<nm::WifiDevice> ManagedDevices() {
    auto devices = client_->WifiDevices();
    std::erase_if(devices, [](const nm::WifiDevice& device) { return !device.managed; });
    return devices;
  }

  // The managed device with that interface name, met for the first time if it is new.
  std::optional<nm::WifiDevice> Find(std::string_view interfaceName) {
    for (auto& device : ManagedDevices()) {
      if (device.interface == interfaceName) {
        Meet(device);
        return device;
      }
    }
    return std::nullopt;
  }

  static AdapterInfo InfoOf(const nm::WifiDevice& device) {
    return {"NetworkManager Wi-Fi device " + device.interface, "", device.interface};
  }

  std::optional<nm::WifiConnection> Connection(const std::string& uuid) {
    if (uuid.empty()) return std::nullopt;
    for (auto& connection : client_->WifiConnections()) {
      if (connection.uuid == uuid) return connection;
    }
    return std::nullopt;
  }

  // The first sight of a device fixes its start connection: the network the user was on. A
  // volatile one is a join a run that died left behind, never the user's network.
  void Meet(const nm::WifiDevice& device) {
    if (memories_.contains(device.interface)) return;
    DeviceMemory memory;
    if (auto running = Connection(device.activeConnectionUuid)) {
      if (!running->isVolatile) {
        memory.startUuid = running->uuid;
        memory.startSsid = running->ssid;
      }
      memory.lastSetSsid = running->ssid;
      memory.mode = running->adhoc ? kModeAdHoc : kModeInfrastructure;
      memory.wepStatus = running->security == nm::Security::kWep ? kWepEnabled : kWepDisabled;
    }
    memories_.emplace(device.interface, std::move(memory));
  }

  std::optional<nm::AccessPoint> ActiveAccessPoint(const nm::WifiDevice& device) {
    if (!device.activeBssid) return std::nullopt;
    for (auto& point : client_->AccessPoints(device.path)) {
      if (point.bssid == *device.activeBssid) return point;
    }
    return std::nullopt;
  }

  // The link speed in kbit/s. A device on no network reports the best rate of the networks it
  // hears, as wireless drivers report a nominal rate while not associated: the card library
  // takes a speed of 0 for a card that cannot survey, and a laptop on no network must still find
  // the gateways around it. 0 only while it hears nothing.
  std::uint32_t LinkSpeedKbps(const nm::WifiDevice& device) {
    if (device.activated) return device.bitrateKbps;
    std::uint32_t best = 0;
    for (const auto& point : client_->AccessPoints(device.path)) {
      best = std::max(best, point.maxBitrateKbps);
    }
    return best;
  }

  RequestOutcome Query(const nm::WifiDevice& device, const DeviceMemory& memory, std::uint32_t oid,
                       std::span<std::uint8_t> buffer) {
    switch (oid) {
      case kOidGenLinkSpeed:
        return Word(buffer, LinkSpeedKbps(device) * kKbitPer100Bit);
      case kOidGenMediaConnectStatus:
        return Word(buffer, device.activated ? kMediaConnected : kMediaDisconnected);
      case kOidGenVendorDriverVersion:
        return Word(buffer, VersionWord(client_->Version()));
      case kOid8023CurrentAddress:
        return Mac(buffer, device.mac);
      case kOid80211Bssid:
        if (!device.activeBssid) return Failed(W32N_STATUS_FAILURE);
        return Mac(buffer, *device.activeBssid);
      case kOid80211Ssid:
        return QuerySsid(device, memory, buffer);
      case kOid80211InfrastructureMode:
        return Word(buffer, memory.mode);
      case kOid80211WepStatus:
        return Word(buffer, memory.wepStatus);
      case kOid80211Rssi: {
        const auto point = ActiveAccessPoint(device);
        const std::int32_t rssi = point ? RssiFromStrength(point->strengthPercent) : kNoSignalDbm;
        return Word(buffer, static_cast<std::uint32_t>(rssi));
      }
      case kOid80211Configuration: {
        if (buffer.size() < kConfigurationSize) return TooShort(kConfigurationSize);
        const auto point = ActiveAccessPoint(device);
        PutConfiguration(buffer, 0, kBeaconPeriod,
                         point ? point->frequencyMhz * 1000 : memory.dsConfigKhz);
        return Done(kConfigurationSize);
      }
      case kOid80211BssidList:
        return QueryBssidList(device, buffer);
      default:
        return Failed(W32N_STATUS_NOT_SUPPORTED);
    }
  }

  RequestOutcome QuerySsid(const nm::WifiDevice& device, const DeviceMemory& memory,
                           std::span<std::uint8_t> buffer) {
    if (buffer.size() < kSsidRecordSize) return TooShort(kSsidRecordSize);
    const auto running = Connection(device.activeConnectionUuid);
    std::string ssid = running ? running->ssid : memory.lastSetSsid;
    if (ssid.size() > kMaxSsidLength) ssid.resize(kMaxSsidLength);
    std::fill_n(buffer.begin(), kSsidRecordSize, std::uint8_t{0});
    PutLe32(buffer, 0, static_cast<std::uint32_t>(ssid.size()));
    std::memcpy(buffer.data() + 4, ssid.data(), ssid.size());
    return Done(kSsidRecordSize);
  }

  RequestOutcome QueryBssidList(const nm::WifiDevice& device, std::span<std::uint8_t> buffer) {
    const auto points = client_->AccessPoints(device.path);
    const auto needed =
        kListHeaderSize + static_cast<std::uint32_t>(points.size()) * kBssidItemSize;
    if (buffer.size() < needed) return TooShort(needed);
    PutLe32(buffer, 0, static_cast<std::uint32_t>(points.size()));
    std::size_t offset = kListHeaderSize;
    for (const auto& point : points) {
      PutBssidItem(buffer.subspan(offset, kBssidItemSize), point);
      offset += kBssidItemSize;
    }
    return Done(needed);
  }

  RequestOutcome Set(const nm::WifiDevice& device, DeviceMemory& memory, std::uint32_t oid,
                     std::span<std::uint8_t> buffer) {
    switch (oid) {
      case kOid80211Ssid:
        return SetSsid(device, memory, buffer);
      case kOid80211InfrastructureMode:
        return SetWord(buffer, kModeAutomatic, memory.mode);
      case kOid80211WepStatus:
        return SetWord(buffer, kWepDisabled, memory.wepStatus);
      case kOid80211AddWep:
        return AddWep(memory, buffer);
      case kOid80211Disassociate:
        return Carried(client_->Disconnect(device.path), device, "disconnect from its network");
      case kOid80211BssidListScan:
        return Carried(client_->RequestScan(device.path), device, "scan");
      case kOid80211Configuration:
        if (buffer.size() < kConfigurationSize) return BadLength(kConfigurationSize);
        memory.dsConfigKhz = GetLe32(buffer, 12);
        return Done(kConfigurationSize);
      default:
        return Failed(W32N_STATUS_NOT_SUPPORTED);
    }
  }

  static RequestOutcome SetWord(std::span<const std::uint8_t> buffer, std::uint32_t highest,
                                std::uint32_t& field) {
    if (buffer.size() < 4) return BadLength(4);
    const std::uint32_t value = GetLe32(buffer, 0);
    if (value > highest) return Failed(W32N_STATUS_INVALID_DATA);
    field = value;
    return Done(4);
  }

  // NDIS_802_11_WEP: length, key index (bit 31 marks the transmit key), key length, material.
  static RequestOutcome AddWep(DeviceMemory& memory, std::span<const std::uint8_t> buffer) {
    if (buffer.size() < kWepHeaderSize) return BadLength(kWepHeaderSize);
    const std::uint32_t length = GetLe32(buffer, 0);
    const std::uint32_t index = GetLe32(buffer, 4);
    const std::uint32_t keyLength = GetLe32(buffer, 8);
    if (keyLength != 5 && keyLength != 13) return Failed(W32N_STATUS_INVALID_DATA);
    const std::uint32_t slot = index & ~kWepTransmitKey;
    if (slot >= kWepKeySlots) return Failed(W32N_STATUS_INVALID_DATA);
    if (length < kWepHeaderSize + keyLength || buffer.size() < kWepHeaderSize + keyLength) {
      return BadLength(kWepHeaderSize + keyLength);
    }
    const auto material = buffer.subspan(kWepHeaderSize, keyLength);
    memory.wepKeys[slot].assign(material.begin(), material.end());
    if ((index & kWepTransmitKey) != 0) memory.transmitKey = slot;
    return Done(kWepHeaderSize + keyLength);
  }

  // Setting the SSID joins that network and never waits for the link: the card library polls it.
  RequestOutcome SetSsid(const nm::WifiDevice& device, DeviceMemory& memory,
                         std::span<const std::uint8_t> buffer) {
    if (buffer.size() < kSsidRecordSize) return BadLength(kSsidRecordSize);
    const std::uint32_t length = GetLe32(buffer, 0);
    if (length > kMaxSsidLength) return Failed(W32N_STATUS_INVALID_DATA);
    const std::string ssid(reinterpret_cast<const char*>(buffer.data() + 4), length);
    nm::Outcome outcome;
    std::string what;
    if (ssid.empty()) {
      // No name, as a device that ran nothing at start is put back: off any network.
      if (device.activeConnectionUuid.empty()) return Done(kSsidRecordSize);
      outcome = client_->Disconnect(device.path);
      what = "disconnect from its network";
    } else if (const std::string saved = SavedConnectionFor(memory, ssid); !saved.empty()) {
      // Activating the connection the device runs would restart it: the link would drop and a
      // fixed address reapplied to it would be lost.
      if (saved == device.activeConnectionUuid) {
        memory.lastSetSsid = ssid;
        return Done(kSsidRecordSize);
      }
      outcome = client_->Activate(device.path, saved);
      what = "return to \"" + Printable(ssid) + "\"";
    } else {
      std::string uuid;
      outcome = client_->JoinVolatile(device.path, JoinFor(memory, ssid), uuid);
      what = "join \"" + Printable(ssid) + "\"";
    }
    const RequestOutcome result = Carried(outcome, device, what);
    if (result.status == W32N_STATUS_SUCCESS) {
      memory.lastSetSsid = ssid;
      return Done(kSsidRecordSize);
    }
    return result;
  }

  // The user's own connection for `ssid`: the start connection when it is that network, else the
  // first saved one NetworkManager has for it (after a crash the start was not seen, and a
  // volatile join of the user's network would lack its key); "" when there is none.
  std::string SavedConnectionFor(const DeviceMemory& memory, const std::string& ssid) {
    if (!memory.startUuid.empty() && ssid == memory.startSsid) return memory.startUuid;
    for (const auto& connection : client_->WifiConnections()) {
      if (!connection.isVolatile && connection.ssid == ssid) return connection.uuid;
    }
    return {};
  }

  static nm::JoinSettings JoinFor(const DeviceMemory& memory, const std::string& ssid) {
    nm::JoinSettings settings;
    settings.ssid = ssid;
    settings.adhoc = memory.mode == kModeAdHoc;
    if (settings.adhoc) settings.channel = ChannelFromDsConfig(memory.dsConfigKhz);
    const auto& key = memory.wepKeys[memory.transmitKey];
    if (memory.wepStatus == kWepEnabled && !key.empty()) {
      settings.wepKey = key;
      settings.wepKeyIndex = memory.transmitKey;
    }
    return settings;
  }

  // Success, or a failed request with one notice that names NetworkManager's reason.
  RequestOutcome Carried(const nm::Outcome& outcome, const nm::WifiDevice& device,
                         const std::string& what) {
    if (outcome.ok()) return Done(0);
    notices_("NDIS requests: " + device.interface + " could not " + what + ": " +
             nm::DescribeRefusal(outcome));
    return Failed(W32N_STATUS_FAILURE);
  }

  std::mutex mutex_;
  std::unique_ptr<nm::Client> client_;
  NoticeSink notices_;
  std::map<std::string, DeviceMemory> memories_;
};

}  // namespace

NoticeSink StderrNotices() {
  return [](const std::string& line) { std::cerr << line << std::endl; };
}

std::unique_ptr<NdisBackend> MakeNmBackend(std::unique_ptr<nm::Client> client, NoticeSink notices) {
  return std::make_unique<NmBackend>(std::move(client), std::move(notices));
}

}  // namespace showcast::ndis
