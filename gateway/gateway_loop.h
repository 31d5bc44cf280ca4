// The gateway's sockets and its single-threaded poll loop: discovery and settings on UDP, sessions
// on TCP.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gateway/discovery_responder.h"
#include "gateway/gateway_options.h"
#include "gateway/log_line.h"
#include "gateway/network_move.h"
#include "gateway/outgoing_bytes.h"
#include "gateway/session_server.h"
#include "gateway/settings_opener.h"
#include "gateway/settings_responder.h"
#include "gateway/unique_fd.h"

namespace showcast::gateway {

struct GatewayLog {
  LogLine event;    // what clients did; silenced by --quiet
  LogLine problem;  // what went wrong on the gateway's side; never silenced
};

class GatewayLoop {
 public:
  // Binds the sockets the options ask for; throws std::runtime_error with a one-line reason.
  GatewayLoop(const GatewayOptions& options, GatewayLog log);
  ~GatewayLoop();
  GatewayLoop(const GatewayLoop&) = delete;
  GatewayLoop& operator=(const GatewayLoop&) = delete;

  // "discovery on ADDR:PORT, sessions on ADDR:PORT" with the ports actually bound.
  std::string ListeningText() const;
  // The address the discovery socket binds to.
  const std::string& DiscoveryBindAddress() const;
  // The bound ports; 0 for a side that is off.
  std::uint16_t UdpPort() const { return udpPort_; }
  std::uint16_t TcpPort() const { return tcpPort_; }
  std::uint16_t SettingsPort() const { return settingsPort_; }
  // "gateway settings on ADDR:PORT"; empty when discovery, and with it settings, is off.
  std::string SettingsText() const;

  // Serves until a stop is requested, then ends every session and saves the screen.
  void Run();
  // Safe from any thread and from signal handlers.
  void RequestStop() noexcept;
  // Asks the loop to save the screen soon; safe from any thread and from signal handlers.
  void RequestScreenSave() noexcept;

 private:
  struct Connection {
    UniqueFd fd;
    OutgoingBytes out;
    bool closing = false;  // the gateway ended the session: write what is left, then close
    Clock::time_point closingSince{};
    // Everything was written and the write side shut: what the client still sends is read and
    // dropped until it closes too, so that closing does not reset the connection and throw away
    // the last records before the client has read them.
    bool writeShut = false;
    Clock::time_point writeShutSince{};
  };

  struct PollSet;
  // Where a settings answer goes: back to the sender, or by broadcast out of the interface its
  // broadcast came in on.
  struct SettingsReturn {
    sockaddr_in from{};
    bool broadcast = false;
    in_addr destination{};
    int interfaceIndex = 0;
  };
  struct PendingSettings {
    SettingsToOpen open;
    SettingsReturn to;
  };

  std::string FixedAdvertisedAddress() const;
  void Wake() noexcept;
  void DrainWakes();
  void Watch(PollSet& set, Clock::time_point now) const;
  void Serve(const PollSet& set, Clock::time_point now);
  int PollTimeoutMs(Clock::time_point now) const;
  void AnswerDatagrams();
  void AnswerSettings();
  // Answers the settings the opener has opened since the last call.
  void FinishSettings();
  void SendSettingsAnswer(const SettingsMessage& answer, const SettingsReturn& back);
  void OpenSettingsSocket();
  void AcceptConnections(Clock::time_point now);
  void ReadFrom(ConnectionId id, Clock::time_point now);
  void Drop(ConnectionId id, Clock::time_point now);
  // Closes a connection to make room for a new one: one the gateway already ended, else the one
  // that has waited longest for its info message. False when every connection is in use.
  bool MakeRoom(Clock::time_point now);
  void DrainClosing(ConnectionId id);
  void Apply(const SessionEffects& effects, Clock::time_point now);
  void FlushDue(Clock::time_point now);
  void CloseFinished(Clock::time_point now);
  void SaveScreen();
  void Event(const std::string& line) const;
  void Problem(const std::string& line) const;

  GatewayOptions options_;
  GatewayLog log_;
  UniqueFd wakeFd_;
  UniqueFd udp_;
  UniqueFd listener_;
  std::uint16_t udpPort_ = 0;
  std::uint16_t tcpPort_ = 0;
  std::optional<DiscoveryResponder> responder_;
  UniqueFd settingsSocket_;
  std::uint16_t settingsPort_ = 0;
  std::unique_ptr<NetworkMove> move_;
  std::optional<SettingsResponder> settings_;
  std::unique_ptr<SettingsOpener> opener_;
  std::map<std::uint64_t, PendingSettings> openingSettings_;
  std::uint64_t nextSettingsTicket_ = 1;
  SessionServer server_;
  std::map<ConnectionId, Connection> connections_;
  ConnectionId nextId_ = 1;
  Clock::time_point acceptPausedUntil_{};
  std::vector<std::uint8_t> readBuffer_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> saveRequested_{false};
};

}  // namespace showcast::gateway
