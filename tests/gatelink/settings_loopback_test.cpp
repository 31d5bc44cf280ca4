// The gateway-settings call against a gateway on loopback: the library as the program loads it,
// the gateway's loop in a thread of this process, broadcasts to 127.255.255.255 only.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway/discovery_reply.h"
#include "gateway/gateway_loop.h"
#include "gateway/settings_responder.h"
#include "gateway/settings_wire.h"
#include "tests/gatelink/gatelink_library.h"

namespace showcast::gateway {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The gateway's discovery socket is bound to this address, and the library is pointed at it
// through SHOWCAST_BROADCAST. Both ends must keep the same value, or searches and calls would miss
// the gateway.
constexpr const char* kLoopbackBroadcast = "127.255.255.255";
// Twelve digits without separators. The tests vary it on purpose: a lower-case spelling must still
// match, while a last digit of C instead of B must not.
constexpr const char* kMacText = "0012345678AB";
// Upper limit in milliseconds for one settings call, handed to the library through the
// environment. The test with a foreign MAC also uses it as the shortest time the call may take.
constexpr int kBoundMs = 1500;
// Five bytes with no terminating zero, so the length is always passed beside it. They spell text
// so that a leaked key can be found by searching the log for WEPKY.
const std::uint8_t kWepKey[5] = {'W', 'E', 'P', 'K', 'Y'};

// A UDP socket of any port on every loopback address, so that it hears the gateway's broadcast
// answers; it sends only to the loopback broadcast address.
class BroadcastPeer {
 public:
  BroadcastPeer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Linux refuses to send to a broadcast address from a socket without SO_BROADCAST, and the
    // assertion in Send would then fail.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  }
  ~BroadcastPeer() { ::close(fd_); }
  // The destructor closes the descriptor, so a copy would close it a second time, perhaps after
  // the number has been given to another socket.
  BroadcastPeer(const BroadcastPeer&) = delete;
  BroadcastPeer& operator=(const BroadcastPeer&) = delete;

  std::uint16_t Port() const {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &size);
    return ntohs(bound.sin_port);
  }

  // The next datagram and the port it came from; nothing if none came within timeoutMs.
  std::optional<std::pair<Bytes, std::uint16_t>> ReceiveFrom(int timeoutMs) {
    pollfd watched{fd_, POLLIN, 0};
    // Zero means the time ran out and a negative value means poll failed; both come back as
    // nothing. Polling first keeps the receive below from waiting without a limit.
    if (::poll(&watched, 1, timeoutMs) <= 0) return std::nullopt;
    // A datagram longer than 512 bytes would be cut to 512 without an error.
    Bytes datagram(512);
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t length = ::recvfrom(fd_, datagram.data(), datagram.size(), 0,
                                      reinterpret_cast<sockaddr*>(&from), &size);
    // Only a negative length is a failure. A length of zero is a real, empty datagram and is
    // returned as an empty vector.
    if (length < 0) return std::nullopt;
    datagram.resize(static_cast<std::size_t>(length));
    return std::pair{datagram, ntohs(from.sin_port)};
  }

  // Returns void because ASSERT_EQ needs that. A failed send ends this method only, and the
  // calling test runs on with the failure recorded.
  void Send(std::uint16_t port, const Bytes& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, kLoopbackBroadcast, &to.sin_addr);
    ASSERT_EQ(::sendto(fd_, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(datagram.size()));
  }

  std::optional<Bytes> Receive(int timeoutMs) {
    pollfd watched{fd_, POLLIN, 0};
    if (::poll(&watched, 1, timeoutMs) <= 0) return std::nullopt;
    Bytes datagram(512);
    const ssize_t length = ::recv(fd_, datagram.data(), datagram.size(), 0);
    if (length < 0) return std::nullopt;
    datagram.resize(static_cast<std::size_t>(length));
    return datagram;
  }

 private:
  int fd_ = -1;
};

// Gives each test a fresh gateway running in its own thread and points the library at it through
// environment variables. Those belong to the whole process, so two such tests cannot share one
// process at the same time.
class SettingsLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GatewayOptions options;
    options.bindAddress = "127.0.0.1";
    options.discoveryBindAddress = kLoopbackBroadcast;
    // Port zero lets the system choose, so parallel runs do not collide. The real numbers are
    // asked of the loop once it has been built.
    options.udpPort = 0;
    options.tcpPort = 0;
    options.settingsPort = 0;
    options.identity.macHex = kMacText;
    options.session.password = "secret";
    options.pngPath = ::testing::TempDir() + "settings-loopback-screen.png";
    // Called from the gateway's thread while the test reads from its own, hence the lock. Both
    // kinds of log line go into the one list, so the search for leaked secrets covers them all.
    const auto keep = [this](const std::string& line) {
      const std::lock_guard lock(mutex_);
      log_.push_back(line);
    };
    // The loop is built before its thread starts, and the settings port is read from it only
    // afterwards, when there is a number to give to the library.
    loop_.emplace(options, GatewayLog{keep, keep});
    thread_ = std::thread([this] { loop_->Run(); });
    ::setenv("SHOWCAST_BROADCAST", kLoopbackBroadcast, 1);
    ::setenv("SHOWCAST_SETTINGS_PORT", std::to_string(loop_->SettingsPort()).c_str(), 1);
    ::setenv("SHOWCAST_SETTINGS_TIMEOUT_MS", std::to_string(kBoundMs).c_str(), 1);
  }
  // The stop request must come before the join, which would otherwise wait for a loop that nobody
  // told to end. The variables are then removed so that later tests do not inherit a dead port.
  void TearDown() override {
    loop_->RequestStop();
    thread_.join();
    ::unsetenv("SHOWCAST_BROADCAST");
    ::unsetenv("SHOWCAST_SETTINGS_PORT");
    ::unsetenv("SHOWCAST_SETTINGS_TIMEOUT_MS");
  }

  // Fixes the arguments most tests do not vary. The password comes before the address here but
  // after it in SetKRVInfo. The tests expect 1 for accepted settings, -1 for a wrong password and
  // -2 for arguments refused before sending.
  static std::int32_t Call(const char* mac, const char* password, const char* address,
                           const char* ssid = "Office") {
    return testing::GateLink().SetKRVInfo(mac, address, "255.255.255.0", 6 * 4 + 2, password, ssid,
                                          kWepKey, 5, 3);
  }

  // The address the gateway's discovery reply advertises now.
  std::string Advertised() {
    // A new socket for each question has a port of its own, so an answer to an earlier search
    // cannot be taken for this one.
    BroadcastPeer peer;
    Bytes search(kDiscoveryRequestMagic.begin(), kDiscoveryRequestMagic.end());
    search.push_back(static_cast<std::uint8_t>(DiscoveryKind::Search));
    peer.Send(loop_->UdpPort(), search);
    const auto reply = peer.Receive(2000);
    // A timeout and a reply of the wrong size both give this text. It equals no address, so the
    // caller's comparison fails and prints something readable.
    if (!reply || reply->size() != kDiscoveryReplyBytes) return "no reply";
    // The address field has a fixed width and ends at its first zero byte. If it holds no zero,
    // the search stops at the field's end and the whole field is taken.
    const auto field = reply->begin() + kReplyAddressOffset;
    return std::string(field, std::find(field, field + kReplyAddressBytes, 0));
  }

  // Counts lines, not occurrences: a line holding the text twice counts once.
  std::size_t LinesWith(const std::string& text) {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(), [&](const auto& line) {
      return line.find(text) != std::string::npos;
    }));
  }

  // Returns a copy, so the caller can walk through it without the lock while the gateway goes on
  // logging.
  std::vector<std::string> Log() {
    const std::lock_guard lock(mutex_);
    return log_;
  }

  // Optional because the loop can only be built in SetUp, once its options are filled in.
  std::optional<GatewayLoop> loop_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

TEST_F(SettingsLoopbackTest, RightPasswordMovesTheGatewayWhatDiscoveryThenAdvertises) {
  EXPECT_EQ(Advertised(), "127.0.0.1");
  EXPECT_EQ(Call(kMacText, "secret", "10.0.0.77"), 1);
  EXPECT_EQ(Advertised(), "10.0.0.77");
  // The same settings again, as after a lost answer: accepted, and no second move.
  EXPECT_EQ(Call("0012345678ab", "secret", "10.0.0.77"), 1);
  // Two calls were accepted but only one move was logged. The second call spells the MAC in lower
  // case, so this also shows that the repeat is recognised whatever the case.
  EXPECT_EQ(LinesWith("now advertising 10.0.0.77"), 1u);
  EXPECT_EQ(LinesWith("same settings again"), 1u);
  // Neither the password nor the key's text may reach the log, even on the successful path.
  for (const std::string& line : Log()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(line.find("WEPKY"), std::string::npos) << line;
  }
}

TEST_F(SettingsLoopbackTest, WrongPasswordIsMinusOneAndNothingChanges) {
  // This first wrong password starts the hold that the next call runs into.
  EXPECT_EQ(Call(kMacText, "guess", "10.0.0.77"), -1);
  // The gateway holds this sender for a second after a wrong password; the call's usual bound
  // leaves room for that.
  ::setenv("SHOWCAST_SETTINGS_TIMEOUT_MS", "3000", 1);
  // The hold began during the previous call, so slightly less than a second of it is left by now.
  // That is why the check below asks for 900 ms and not 1000.
  const auto start = Clock::now();
  // An empty password is sent and judged wrong, giving -1. It is not among the arguments refused
  // with -2.
  EXPECT_EQ(Call(kMacText, "", "10.0.0.77"), -1);
  EXPECT_GE(Clock::now() - start, milliseconds(900)) << "answered without the hold";
  EXPECT_EQ(Advertised(), "127.0.0.1");
  EXPECT_EQ(LinesWith("now advertising"), 0u);
}

TEST_F(SettingsLoopbackTest, AnotherGatewaysMacGetsNoConfirmationWithinTheBound) {
  const auto start = Clock::now();
  const std::int32_t result = Call("0012345678AC", "secret", "10.0.0.77");
  const auto took = Clock::now() - start;
  // The result must be neither accepted nor wrong password, since no gateway answered. The exact
  // code is left open.
  EXPECT_NE(result, 1);
  EXPECT_NE(result, -1);
  // The call has to use its whole bound before giving up, and end soon after: with 1500 ms it must
  // take at least 1500 and less than 2500.
  EXPECT_GE(took, milliseconds(kBoundMs));
  EXPECT_LT(took, milliseconds(kBoundMs + 1000));
  EXPECT_EQ(Advertised(), "127.0.0.1");
}

TEST_F(SettingsLoopbackTest, CapturedSealedSettingsPlayedAgainAreRefused) {
  // An eavesdropper's copy of a whole exchange that moved the gateway to .77.
  BroadcastPeer peer;
  const MacAddress mac = *MacFromHex(kMacText);
  // The same header serves the request and the sealed settings below. Its client nonce goes into
  // the key, so a new header in between would give a key that does not fit the challenge.
  const SettingsHeader header{SettingsMessageType::ChallengeRequest, mac, RandomNonce()};
  peer.Send(loop_->SettingsPort(), BuildChallengeRequest(header));
  std::optional<SettingsEnvelope> challenge;
  std::optional<Bytes> answer;
  // Skips datagrams that cannot be read and messages of other types. A receive that times out ends
  // the loop with no challenge, which the assertion below reports.
  while (!challenge && (answer = peer.Receive(2000))) {
    challenge = ReadSettingsEnvelope(*answer);
    if (challenge && challenge->header.type != SettingsMessageType::Challenge) challenge.reset();
  }
  ASSERT_TRUE(challenge);
  // The key depends on the password, the MAC and a nonce from each side, so it belongs to this
  // exchange alone.
  const SettingsKey key =
      *DeriveSettingsKey("secret", mac, header.clientNonce, challenge->gatewayNonce);
  const GatewaySettings settings{"10.0.0.77", "255.255.255.0", 26,
                                 3,           "Office",        Bytes(kWepKey, kWepKey + 5)};
  const Bytes captured = BuildSealedSettings(header, challenge->gatewayNonce, key, settings);
  peer.Send(loop_->SettingsPort(), captured);
  const auto verdict = peer.Receive(2000);
  ASSERT_TRUE(verdict);
  EXPECT_EQ(ReadSettingsEnvelope(*verdict)->verdict, SettingsVerdict::Accepted);
  // The verdict has to verify under the exchange's key as well as say Accepted, so a forged
  // acceptance would not pass.
  EXPECT_TRUE(VerdictAuthentic(*verdict, key));

  // A second, genuine exchange moves the gateway on to .88. Without it, a replay that took effect
  // would leave .77 in place and go unnoticed.
  EXPECT_EQ(Call(kMacText, "secret", "10.0.0.88"), 1);
  peer.Send(loop_->SettingsPort(), captured);
  // The replay gets no answer at all, not even a refusal. The address and the log line below show
  // that it did arrive and was turned away.
  EXPECT_FALSE(peer.Receive(500));
  EXPECT_EQ(Advertised(), "10.0.0.88");
  EXPECT_EQ(LinesWith("replayed or late"), 1u);
}

TEST_F(SettingsLoopbackTest, ArgumentsThatCannotBeSentAreRefusedAtOnce) {
  const auto& library = testing::GateLink();
  // A real buffer of 13 bytes, so that in the case with length 7 it is the length that is at fault
  // and not the memory behind it.
  const std::uint8_t key13[13] = {};
  struct Case {
    const char* what;
    std::int32_t result;
  };
  // The calls run while this array is being filled, so all of them have finished before the first
  // result is compared.
  const Case cases[] = {
      {"null MAC", Call(nullptr, "secret", "10.0.0.77")},
      {"11 digits", Call("0012345678A", "secret", "10.0.0.77")},
      {"13 digits", Call("0012345678ABC", "secret", "10.0.0.77")},
      {"MAC with colons", Call("00:12:34:56:78:AB", "secret", "10.0.0.77")},
      {"null address", Call(kMacText, "secret", nullptr)},
      {"empty address", Call(kMacText, "secret", "")},
      {"three-part address", Call(kMacText, "secret", "10.0.0")},
      {"null password", Call(kMacText, nullptr, "10.0.0.77")},
      {"null SSID", Call(kMacText, "secret", "10.0.0.77", nullptr)},
      {"33-byte SSID", Call(kMacText, "secret", "10.0.0.77", std::string(33, 'x').c_str())},
      {"null mask",
       library.SetKRVInfo(kMacText, "10.0.0.77", nullptr, 26, "secret", "Office", kWepKey, 5, 3)},
      {"mask with a hole", library.SetKRVInfo(kMacText, "10.0.0.77", "255.0.255.0", 26, "secret",
                                              "Office", kWepKey, 5, 3)},
      {"key of 7 bytes", library.SetKRVInfo(kMacText, "10.0.0.77", "255.255.255.0", 26, "secret",
                                            "Office", key13, 7, 3)},
      {"null key of 13 bytes", library.SetKRVInfo(kMacText, "10.0.0.77", "255.255.255.0", 26,
                                                  "secret", "Office", nullptr, 13, 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, -2) << c.what;
  EXPECT_EQ(LinesWith("challenge"), 0u) << "nothing was sent";
  // No key at all, and no key buffer, is a network without WEP.
  EXPECT_EQ(library.SetKRVInfo(kMacText, "10.0.0.77", "255.255.255.0", 26, "secret", "Office",
                               nullptr, 0, 3),
            1);
}

// Records each move.
class CountingMove : public NetworkMove {
 public:
  // The empty string it returns lets the responder report success, which the result of 1 expected
  // from the call depends on.
  std::string MoveTo(const GatewaySettings&) override {
    ++moves;
    return {};
  }
  int moves = 0;
};

// Drives a SettingsResponder directly instead of a GatewayLoop, so that the test can decide which
// datagrams get lost. The library has to repeat both its request and its settings to get through.
TEST(SettingsOverALossyLink, LostDatagramsAreSentAgainAndTheGatewayMovesOnce) {
  // A gateway whose link loses the first challenge request and the answer to the first settings.
  BroadcastPeer gateway;
  CountingMove move;
  SettingsResponder responder(*MacFromHex(kMacText), move, RandomNonce, {});
  ::setenv("SHOWCAST_BROADCAST", kLoopbackBroadcast, 1);
  ::setenv("SHOWCAST_SETTINGS_PORT", std::to_string(gateway.Port()).c_str(), 1);
  ::setenv("SHOWCAST_SETTINGS_TIMEOUT_MS", "4000", 1);
  std::thread lossyLink([&] {
    int requests = 0;
    int settings = 0;
    // Waiting 5000 ms outlasts the call's own 4000 ms, so the thread does not leave before the
    // library gives up. If the library stops sending, the wait ends and the join below still
    // returns.
    while (const auto datagram = gateway.ReceiveFrom(5000)) {
      const auto envelope = ReadSettingsEnvelope(datagram->first);
      if (!envelope) continue;
      const bool isSettings = envelope->header.type == SettingsMessageType::Settings;
      // The counter goes up only for messages that are not settings. The first is dropped before
      // the responder sees it, as if lost on the way in; the second and later ones are answered.
      if (!isSettings && ++requests == 1) continue;
      const auto now = SettingsResponder::Clock::now();
      const SettingsSender client{{127, 0, 0, 1}, datagram->second};
      SettingsStep step = responder.Answer(datagram->first, client, now);
      // Answer either has a reply ready or hands back a sealed message to open. In the second case
      // the message is opened with the password and Finish turns the outcome into the reply.
      const auto answer =
          step.open
              ? responder.Finish(*step.open, OpenWithPassword("secret", step.open->message), now)
              : step.answer;
      // Dropped only after the responder has finished, so the move has already happened and just
      // its confirmation is lost. The client's repeat makes the count 2, gets its answer and ends
      // the thread.
      if (isSettings && ++settings == 1) continue;
      if (answer) gateway.Send(datagram->second, *answer);
      if (settings == 2) return;
    }
  });
  EXPECT_EQ(testing::GateLink().SetKRVInfo(kMacText, "10.0.0.77", "255.255.255.0", 26, "secret",
                                           "Office", kWepKey, 5, 3),
            1);
  // Joining comes before reading the counter, which is a plain int written by that thread.
  lossyLink.join();
  // The responder handled the settings twice, yet moved once: the repeat was confirmed without a
  // second move.
  EXPECT_EQ(move.moves, 1);
  ::unsetenv("SHOWCAST_BROADCAST");
  ::unsetenv("SHOWCAST_SETTINGS_PORT");
  ::unsetenv("SHOWCAST_SETTINGS_TIMEOUT_MS");
}

}  // namespace
}  // namespace showcast::gateway
