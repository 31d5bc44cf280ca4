// The client behind nm::Connect: libnm's NMClient on a private GMainContext and a bus connection
// of its own, each call made synchronous within the bound the caller chose.
#include <NetworkManager.h>

#include <cstring>
#include <functional>
#include <mutex>

#include "platform/network_manager/context_call.h"
#include "platform/network_manager/error_refusal.h"
#include "platform/network_manager/ipv4_edits.h"
#include "platform/network_manager/join_connection.h"
#include "platform/network_manager/libnm_readings.h"
#include "platform/network_manager/nm_client.h"

namespace showcast::nm {
namespace {

constexpr const char* kNmBusName = "org.freedesktop.NetworkManager";
constexpr const char* kNmPath = "/org/freedesktop/NetworkManager";
constexpr const char* kNmInterface = "org.freedesktop.NetworkManager";
constexpr const char* kWifiSecuritySetting = "802-11-wireless-security";
// The permissions a join and the address changes need, as GetPermissions names them.
constexpr const char* kChangePermissions[] = {
    "org.freedesktop.NetworkManager.network-control",
    "org.freedesktop.NetworkManager.settings.modify.own",
};
// How long libnm gets to let go of the context once the client is dropped.
constexpr int kTeardownBoundMs = 2000;

using Finisher = std::function<bool(GAsyncResult*, GError**)>;

// The outcome of a call RunCall waited for: `finish` takes its result (and frees what it made).
Outcome Finish(const CallResult& call, int timeoutMs, const Finisher& finish) {
  Outcome timedOut{Refusal::kTimedOut, std::to_string(timeoutMs) + " ms"};
  if (call.result == nullptr) return timedOut;
  GError* error = nullptr;
  const bool done = finish(call.result.get(), &error);
  Outcome outcome;
  if (call.timedOut) {
    outcome = timedOut;
  } else if (!done) {
    outcome = RefusalOf(error);
  }
  if (error != nullptr) g_error_free(error);
  return outcome;
}

void MarkGone(gpointer flag, GObject*) {
  *static_cast<bool*>(flag) = true;
}

class LibnmClient final : public Client {
 public:
  LibnmClient(std::unique_ptr<PrivateContext> context, GObjectPtr<GDBusConnection> bus,
              int timeoutMs)
      : context_(std::move(context)), bus_(std::move(bus)), timeoutMs_(timeoutMs) {}

  ~LibnmClient() override {
    {
      ContextPush push(*context_);
      if (client_ != nullptr) {
        // libnm still holds the context for calls it is ending; the busy watcher goes last.
        GObject* watcher = nm_client_get_context_busy_watcher(client_);
        bool gone = false;
        g_object_weak_ref(watcher, MarkGone, &gone);
        g_object_unref(client_);
        if (!context_->IterateUntil([&gone] { return gone; }, kTeardownBoundMs)) {
          g_object_weak_unref(watcher, MarkGone, &gone);
        }
      }
      if (bus_ != nullptr) g_dbus_connection_close(bus_.get(), nullptr, nullptr, nullptr);
      bus_.reset();
      context_->Drain();
    }
    context_.reset();
  }

  LibnmClient(const LibnmClient&) = delete;
  LibnmClient& operator=(const LibnmClient&) = delete;

  // Makes the NMClient on the private context; its outcome.
  Outcome Start() {
    ContextPush push(*context_);
    const CallResult call = RunCall(
        *context_, timeoutMs_,
        [this](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          g_async_initable_new_async(NM_TYPE_CLIENT, G_PRIORITY_DEFAULT, cancellable, callback,
                                     data, NM_CLIENT_DBUS_CONNECTION, bus_.get(), nullptr);
        });
    Outcome outcome = Finish(call, timeoutMs_, [this](GAsyncResult* result, GError** error) {
      GObject* source = g_async_result_get_source_object(result);
      GObject* made = g_async_initable_new_finish(G_ASYNC_INITABLE(source), result, error);
      g_object_unref(source);
      client_ = made != nullptr ? NM_CLIENT(made) : nullptr;
      return made != nullptr;
    });
    if (outcome.ok() && !nm_client_get_nm_running(client_)) {
      outcome = {Refusal::kNotRunning, "no NetworkManager on the system bus"};
    }
    return outcome;
  }

  std::string Version() override {
    const Turn turn(*this);
    const char* version = nm_client_get_version(client_);
    return version != nullptr ? version : "";
  }

  bool WirelessEnabled() override {
    const Turn turn(*this);
    return RadioOn();
  }

  Outcome ChangePermission() override {
    const Turn turn(*this);
    GVariantPtr answer;
    Outcome outcome = Run(
        [this](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          nm_client_dbus_call(client_, kNmPath, kNmInterface, "GetPermissions", nullptr,
                              G_VARIANT_TYPE("(a{ss})"), timeoutMs_, cancellable, callback, data);
        },
        [this, &answer](GAsyncResult* result, GError** error) {
          answer.reset(nm_client_dbus_call_finish(client_, result, error));
          return answer != nullptr;
        });
    if (!outcome.ok()) return outcome;
    GVariantPtr permissions(g_variant_get_child_value(answer.get(), 0));
    for (const char* permission : kChangePermissions) {
      const gchar* value = nullptr;
      if (!g_variant_lookup(permissions.get(), permission, "&s", &value)) value = "no";
      if (std::strcmp(value, "yes") != 0 && std::strcmp(value, "auth") != 0) {
        return {Refusal::kNotAuthorised, std::string(permission) + " is \"" + value + "\""};
      }
    }
    return {};
  }

  std::vector<WifiDevice> WifiDevices() override {
    const Turn turn(*this);
    std::vector<WifiDevice> devices;
    const GPtrArray* all = nm_client_get_devices(client_);
    for (guint i = 0; all != nullptr && i < all->len; ++i) {
      auto* device = static_cast<NMDevice*>(g_ptr_array_index(all, i));
      if (NM_IS_DEVICE_WIFI(device)) devices.push_back(ReadDevice(NM_DEVICE_WIFI(device)));
    }
    return devices;
  }

  Outcome RequestScan(const std::string& devicePath) override {
    const Turn turn(*this);
    NMDeviceWifi* device = nullptr;
    if (Outcome found = ManagedDevice(devicePath, device); !found.ok()) return found;
    return Run(
        [device](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          nm_device_wifi_request_scan_async(device, cancellable, callback, data);
        },
        [device](GAsyncResult* result, GError** error) {
          return nm_device_wifi_request_scan_finish(device, result, error) != FALSE;
        });
  }

  std::vector<AccessPoint> AccessPoints(const std::string& devicePath) override {
    const Turn turn(*this);
    std::vector<AccessPoint> points;
    NMDeviceWifi* device = FindDevice(devicePath);
    if (device == nullptr) return points;
    const GPtrArray* all = nm_device_wifi_get_access_points(device);
    for (guint i = 0; all != nullptr && i < all->len; ++i) {
      points.push_back(ReadAccessPoint(static_cast<NMAccessPoint*>(g_ptr_array_index(all, i))));
    }
    return points;
  }

  std::vector<WifiConnection> WifiConnections() override {
    const Turn turn(*this);
    std::vector<WifiConnection> connections;
    const GPtrArray* all = nm_client_get_connections(client_);
    for (guint i = 0; all != nullptr && i < all->len; ++i) {
      auto* remote = static_cast<NMRemoteConnection*>(g_ptr_array_index(all, i));
      if (auto read = ReadWifiConnection(remote)) connections.push_back(*read);
    }
    return connections;
  }

  Outcome JoinVolatile(const std::string& devicePath, const JoinSettings& settings,
                       std::string& uuid) override {
    const Turn turn(*this);
    NMDeviceWifi* device = nullptr;
    if (Outcome ready = DeviceReadyToJoin(devicePath, device); !ready.ok()) return ready;
    Outcome made;
    GObjectPtr<NMConnection> connection = MakeJoinConnection(settings, made);
    if (connection == nullptr) return made;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "persist", g_variant_new_string("volatile"));
    GVariant* optionsValue = g_variant_ref_sink(g_variant_builder_end(&options));
    Outcome outcome = Run(
        [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          nm_client_add_and_activate_connection2(client_, connection.get(), NM_DEVICE(device), "/",
                                                 optionsValue, cancellable, callback, data);
        },
        [this](GAsyncResult* result, GError** error) {
          GVariant* extra = nullptr;
          NMActiveConnection* active =
              nm_client_add_and_activate_connection2_finish(client_, result, &extra, error);
          if (extra != nullptr) g_variant_unref(extra);
          if (active == nullptr) return false;
          g_object_unref(active);
          return true;
        });
    g_variant_unref(optionsValue);
    if (outcome.ok()) uuid = nm_connection_get_uuid(connection.get());
    return outcome;
  }

  Outcome Activate(const std::string& devicePath, const std::string& uuid) override {
    const Turn turn(*this);
    NMDeviceWifi* device = nullptr;
    if (Outcome ready = DeviceReadyToJoin(devicePath, device); !ready.ok()) return ready;
    NMRemoteConnection* saved = nm_client_get_connection_by_uuid(client_, uuid.c_str());
    if (saved == nullptr) return {Refusal::kNoSuchConnection, uuid};
    return Run(
        [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          nm_client_activate_connection_async(client_, NM_CONNECTION(saved), NM_DEVICE(device),
                                              nullptr, cancellable, callback, data);
        },
        [this](GAsyncResult* result, GError** error) {
          NMActiveConnection* active = nm_client_activate_connection_finish(client_, result, error);
          if (active == nullptr) return false;
          g_object_unref(active);
          return true;
        });
  }

  Outcome Disconnect(const std::string& devicePath) override {
    const Turn turn(*this);
    NMDeviceWifi* device = nullptr;
    if (Outcome found = ManagedDevice(devicePath, device); !found.ok()) return found;
    return Run(
        [device](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          nm_device_disconnect_async(NM_DEVICE(device), cancellable, callback, data);
        },
        [device](GAsyncResult* result, GError** error) {
          return nm_device_disconnect_finish(NM_DEVICE(device), result, error) != FALSE;
        });
  }

  Outcome WepKey(const std::string& uuid, std::vector<std::uint8_t>& key,
                 std::uint32_t& keyIndex) override {
    const Turn turn(*this);
    key.clear();
    keyIndex = 0;
    NMRemoteConnection* saved = nm_client_get_connection_by_uuid(client_, uuid.c_str());
    if (saved == nullptr) return {Refusal::kNoSuchConnection, uuid};
    NMSettingWirelessSecurity* security =
        nm_connection_get_setting_wireless_security(NM_CONNECTION(saved));
    if (security == nullptr || SecurityOfKeyManagement(nm_setting_wireless_security_get_key_mgmt(
                                   security)) != Security::kWep) {
      return {};
    }
    const std::uint32_t index = nm_setting_wireless_security_get_wep_tx_keyidx(security);
    const NMWepKeyType type = nm_setting_wireless_security_get_wep_key_type(security);
    GVariantPtr secrets;
    Outcome outcome = Run(
        [saved](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          nm_remote_connection_get_secrets_async(saved, kWifiSecuritySetting, cancellable, callback,
                                                 data);
        },
        [saved, &secrets](GAsyncResult* result, GError** error) {
          secrets.reset(nm_remote_connection_get_secrets_finish(saved, result, error));
          return secrets != nullptr;
        });
    if (!outcome.ok()) return outcome;
    GVariantPtr setting(
        g_variant_lookup_value(secrets.get(), kWifiSecuritySetting, G_VARIANT_TYPE_VARDICT));
    const gchar* text = nullptr;
    const std::string name = "wep-key" + std::to_string(index);
    if (setting == nullptr || !g_variant_lookup(setting.get(), name.c_str(), "&s", &text)) {
      return {};
    }
    std::optional<std::vector<std::uint8_t>> bytes = DecodeWepKey(text, type);
    if (!bytes) {
      return {Refusal::kFailed, type == NM_WEP_KEY_TYPE_PASSPHRASE
                                    ? "the WEP key is kept as a passphrase"
                                    : "the WEP key is neither 10 or 26 hex digits nor 5 or 13 "
                                      "characters"};
    }
    key = std::move(*bytes);
    keyIndex = index;
    return {};
  }

  std::optional<Ipv4State> DeviceIpv4(const std::string& devicePath) override {
    const Turn turn(*this);
    NMDeviceWifi* device = FindDevice(devicePath);
    if (device == nullptr || nm_device_get_active_connection(NM_DEVICE(device)) == nullptr) {
      return std::nullopt;
    }
    Ipv4State state;
    if (NMIPConfig* config = nm_device_get_ip4_config(NM_DEVICE(device))) {
      const GPtrArray* addresses = nm_ip_config_get_addresses(config);
      if (addresses != nullptr && addresses->len > 0) {
        auto* first = static_cast<NMIPAddress*>(g_ptr_array_index(addresses, 0));
        state.address = nm_ip_address_get_address(first);
        state.mask = PrefixToMask(nm_ip_address_get_prefix(first));
      }
      const char* gateway = nm_ip_config_get_gateway(config);
      state.gateway = gateway != nullptr ? gateway : "";
    }
    NMDhcpConfig* dhcp = nm_device_get_dhcp4_config(NM_DEVICE(device));
    if (dhcp != nullptr) {
      const char* server = nm_dhcp_config_get_one_option(dhcp, "dhcp_server_identifier");
      state.dhcpServer = server != nullptr ? server : "";
    }
    guint64 version = 0;
    GObjectPtr<NMConnection> applied = Applied(device, version, nullptr);
    NMSettingIPConfig* ipv4 =
        applied != nullptr ? nm_connection_get_setting_ip4_config(applied.get()) : nullptr;
    const char* method = ipv4 != nullptr ? nm_setting_ip_config_get_method(ipv4) : nullptr;
    // Without the applied connection, a DHCP lease the device holds tells.
    state.dhcp = method != nullptr ? std::strcmp(method, NM_SETTING_IP4_CONFIG_METHOD_AUTO) == 0
                                   : dhcp != nullptr;
    return state;
  }

  Outcome ApplyDhcp(const std::string& devicePath) override {
    return Reapply(devicePath, [](NMConnection* applied, NMActiveConnection*) {
      EditDhcp(applied);
      return Outcome{};
    });
  }

  Outcome ApplyStaticAddress(const std::string& devicePath, const std::string& address,
                             const std::string& mask) override {
    return Reapply(devicePath, [&](NMConnection* applied, NMActiveConnection*) {
      return EditStaticAddress(applied, address, mask);
    });
  }

  Outcome ApplyGateway(const std::string& devicePath, const std::string& gateway) override {
    return Reapply(devicePath, [&](NMConnection* applied, NMActiveConnection*) {
      return EditGateway(applied, gateway);
    });
  }

  Outcome ReleaseAddress(const std::string& devicePath) override {
    return Reapply(devicePath, [](NMConnection* applied, NMActiveConnection*) {
      EditDisabled(applied);
      return Outcome{};
    });
  }

  Outcome RenewAddress(const std::string& devicePath) override {
    return Reapply(devicePath, [](NMConnection* applied, NMActiveConnection* active) {
      NMRemoteConnection* saved = nm_active_connection_get_connection(active);
      if (saved == nullptr) return Outcome{Refusal::kNoSuchConnection, "the running connection"};
      EditAsSaved(applied, NM_CONNECTION(saved));
      return Outcome{};
    });
  }

 private:
  using Edit = std::function<Outcome(NMConnection*, NMActiveConnection*)>;

  // One call's hold on the client: the lock that serialises callers, the context pushed for
  // this thread, and libnm's objects brought up to date.
  class Turn {
   public:
    explicit Turn(LibnmClient& client) : lock_(client.mutex_), push_(*client.context_) {
      client.Refresh();
    }

   private:
    std::lock_guard<std::mutex> lock_;
    ContextPush push_;
  };

  Outcome Run(const CallStart& start, const Finisher& finish) {
    return Finish(RunCall(*context_, timeoutMs_, start), timeoutMs_, finish);
  }

  // Round trips to NetworkManager on libnm's own connection: every signal sent before an answer
  // has then reached the context. Draining it lets libnm ask for what a signal announced (a new
  // connection's settings), which the second round trip waits for in turn.
  void Refresh() {
    for (int round = 0; round < 2; ++round) {
      const CallResult call = RunCall(
          *context_, timeoutMs_,
          [this](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
            g_dbus_connection_call(bus_.get(), kNmBusName, kNmPath, "org.freedesktop.DBus.Peer",
                                   "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMs_,
                                   cancellable, callback, data);
          });
      const Outcome answered =
          Finish(call, timeoutMs_, [this](GAsyncResult* result, GError** error) {
            GVariant* answer = g_dbus_connection_call_finish(bus_.get(), result, error);
            if (answer != nullptr) g_variant_unref(answer);
            return answer != nullptr;
          });
      context_->Drain();
      if (!answered.ok()) return;
    }
  }

  bool RadioOn() const {
    return nm_client_wireless_get_enabled(client_) &&
           nm_client_wireless_hardware_get_enabled(client_);
  }

  NMDeviceWifi* FindDevice(const std::string& path) const {
    const GPtrArray* all = nm_client_get_devices(client_);
    for (guint i = 0; all != nullptr && i < all->len; ++i) {
      auto* device = static_cast<NMDevice*>(g_ptr_array_index(all, i));
      if (NM_IS_DEVICE_WIFI(device) && path == nm_object_get_path(NM_OBJECT(device))) {
        return NM_DEVICE_WIFI(device);
      }
    }
    return nullptr;
  }

  Outcome ManagedDevice(const std::string& path, NMDeviceWifi*& device) const {
    if (!nm_client_get_nm_running(client_)) {
      return {Refusal::kNotRunning, "NetworkManager left the system bus"};
    }
    device = FindDevice(path);
    if (device == nullptr) return {Refusal::kNoSuchDevice, path};
    if (!nm_device_get_managed(NM_DEVICE(device))) {
      return {Refusal::kUnmanaged, nm_device_get_iface(NM_DEVICE(device))};
    }
    return {};
  }

  Outcome DeviceReadyToJoin(const std::string& path, NMDeviceWifi*& device) const {
    if (Outcome found = ManagedDevice(path, device); !found.ok()) return found;
    if (!RadioOn()) {
      return {Refusal::kRadioOff,
              nm_client_wireless_hardware_get_enabled(client_) ? "in software" : "at its switch"};
    }
    return {};
  }

  // The connection the device runs now, as applied, with its version id.
  GObjectPtr<NMConnection> Applied(NMDeviceWifi* device, guint64& version, Outcome* outcome) {
    GObjectPtr<NMConnection> applied;
    const Outcome got = Run(
        [device](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          nm_device_get_applied_connection_async(NM_DEVICE(device), 0, cancellable, callback, data);
        },
        [device, &applied, &version](GAsyncResult* result, GError** error) {
          applied.reset(
              nm_device_get_applied_connection_finish(NM_DEVICE(device), result, &version, error));
          return applied != nullptr;
        });
    if (outcome != nullptr) *outcome = got;
    return got.ok() ? std::move(applied) : nullptr;
  }

  // Changes what the device runs now: its applied connection, edited and reapplied with the
  // version id it came with, so a saved connection never changes.
  Outcome Reapply(const std::string& devicePath, const Edit& edit) {
    const Turn turn(*this);
    NMDeviceWifi* device = nullptr;
    if (Outcome found = ManagedDevice(devicePath, device); !found.ok()) return found;
    NMActiveConnection* active = nm_device_get_active_connection(NM_DEVICE(device));
    if (active == nullptr) return {Refusal::kFailed, "the device runs no connection"};
    guint64 version = 0;
    Outcome got;
    GObjectPtr<NMConnection> applied = Applied(device, version, &got);
    if (applied == nullptr) return got;
    if (Outcome edited = edit(applied.get(), active); !edited.ok()) return edited;
    return Run(
        [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          nm_device_reapply_async(NM_DEVICE(device), applied.get(), version, 0, cancellable,
                                  callback, data);
        },
        [device](GAsyncResult* result, GError** error) {
          return nm_device_reapply_finish(NM_DEVICE(device), result, error) != FALSE;
        });
  }

  std::mutex mutex_;
  std::unique_ptr<PrivateContext> context_;
  GObjectPtr<GDBusConnection> bus_;
  NMClient* client_ = nullptr;
  const int timeoutMs_;
};

// A bus connection of the client's own, so each client has its own view of the bus
// DBUS_SYSTEM_BUS_ADDRESS names at the time it connects.
GObjectPtr<GDBusConnection> ConnectBus(PrivateContext& context, int timeoutMs, Outcome& outcome) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (address == nullptr) {
    outcome = {Refusal::kNotRunning, error->message};
    g_error_free(error);
    return nullptr;
  }
  GObjectPtr<GDBusConnection> bus;
  const CallResult call = RunCall(
      context, timeoutMs,
      [address](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        g_dbus_connection_new_for_address(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable, callback, data);
      });
  g_free(address);
  outcome = Finish(call, timeoutMs, [&bus](GAsyncResult* result, GError** failure) {
    bus.reset(g_dbus_connection_new_for_address_finish(result, failure));
    return bus != nullptr;
  });
  // No system bus: nothing can answer for NetworkManager.
  if (outcome.refusal == Refusal::kFailed) outcome.refusal = Refusal::kNotRunning;
  if (!outcome.ok()) bus.reset();
  return bus;
}

}  // namespace

std::unique_ptr<Client> Connect(Outcome& outcome, int callTimeoutMs) {
  auto context = std::make_unique<PrivateContext>();
  GObjectPtr<GDBusConnection> bus;
  {
    ContextPush push(*context);
    bus = ConnectBus(*context, callTimeoutMs, outcome);
  }
  if (bus == nullptr) return nullptr;
  auto client = std::make_unique<LibnmClient>(std::move(context), std::move(bus), callTimeoutMs);
  outcome = client->Start();
  if (!outcome.ok()) return nullptr;
  return client;
}

}  // namespace showcast::nm
