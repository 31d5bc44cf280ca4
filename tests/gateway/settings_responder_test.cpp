/*
 * Plays the client's side of the settings exchange against a SettingsResponder, one message at a
 * time. The client asks for a challenge, derives a key from the password, the gateway's address
 * and both nonces, sends its settings sealed with that key, and reads the verdict. Prepare does
 * all of this up to the sealed message and Verdict does the rest, so a test can alter, delay or
 * repeat messages in between. Nonces come from counters and the fixture's time is set by hand,
 * which makes the runs repeatable.
 */
#include "gateway/settings_responder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace showcast::gateway {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = SettingsResponder::Clock;
using std::chrono::milliseconds;

// The two addresses differ only in the last byte, so a comparison that stops early would take one
// for the other.
constexpr MacAddress kMac = {0x00, 0x12, 0x34, 0x56, 0x78, 0xAB};
constexpr MacAddress kOtherMac = {0x00, 0x12, 0x34, 0x56, 0x78, 0xAC};

GatewaySettings Settings(const std::string& address) {
  // The third value packs channel and mode as channel * 4 + mode: 6 * 4 + 2 = 26 is channel 6 in
  // mode 2, which joins an existing network.
  return {address, "255.255.255.0", 6 * 4 + 2, 3, "Office", {'W', 'E', 'P', 'K', 'Y'}};
}

// Records each move; can be told to fail.
class RecordingMove : public NetworkMove {
 public:
  std::string MoveTo(const GatewaySettings& settings) override {
    // A non-empty text means failure. It is returned before anything is recorded, so moves holds
    // only the moves that succeeded.
    if (!failWith.empty()) return failWith;
    moves.push_back(settings);
    return {};
  }
  std::vector<GatewaySettings> moves;
  std::string failWith;
};

// The client's side played by hand, so that every message can be kept, changed or sent again.
class SettingsResponderTest : public ::testing::Test {
 public:
  SettingsResponderTest()
      : responder_(
            kMac, "secret", move_, [this] { return NextNonce(); },
            [this](const std::string& line) { log_.push_back(line); }) {}

  // The first byte counts up, so nonces differ for 255 calls. The counter also tells a test how
  // many nonces the responder has asked for.
  Nonce NextNonce() {
    Nonce nonce{};
    nonce[0] = ++issued_;
    return nonce;
  }

  std::optional<Bytes> Send(const Bytes& message) {
    return responder_.Answer(message, "127.0.0.1:5000", now_);
  }

  struct Exchange {
    SettingsHeader header;
    Nonce gatewayNonce{};
    SettingsKey key{};
    Bytes sealed;
  };

  // Asks for a challenge and seals `settings` under `password` for it, without sending them.
  Exchange Prepare(const GatewaySettings& settings, const std::string& password,
                   MacAddress mac = kMac) {
    Exchange exchange;
    exchange.header = {SettingsMessageType::ChallengeRequest, mac, {}};
    // A new client nonce for each exchange, so two calls with equal settings still open two
    // separate challenges.
    exchange.header.clientNonce[0] = ++clients_;
    const auto challenge = Send(BuildChallengeRequest(exchange.header));
    EXPECT_TRUE(challenge);
    // EXPECT_TRUE only notes the failure and goes on, so this return keeps the empty optional from
    // being read.
    if (!challenge) return exchange;
    const auto envelope = ReadSettingsEnvelope(*challenge);
    EXPECT_EQ(envelope->header.type, SettingsMessageType::Challenge);
    EXPECT_EQ(envelope->header.clientNonce, exchange.header.clientNonce);
    exchange.gatewayNonce = envelope->gatewayNonce;
    // Both sides compute the key on their own. With a wrong password they arrive at different
    // keys, and the gateway can't open the settings.
    exchange.key =
        DeriveSettingsKey(password, mac, exchange.header.clientNonce, exchange.gatewayNonce);
    exchange.sealed =
        BuildSealedSettings(exchange.header, exchange.gatewayNonce, exchange.key, settings);
    return exchange;
  }

  // The verdict on the exchange's sealed settings; None when there was no answer. Verdicts
  // other than a refusal must prove the exchange's key.
  SettingsVerdict Verdict(const Exchange& exchange) {
    const auto answer = Send(exchange.sealed);
    if (!answer) return SettingsVerdict::None;
    const auto envelope = ReadSettingsEnvelope(*answer);
    EXPECT_TRUE(envelope);
    EXPECT_EQ(envelope->gatewayNonce, exchange.gatewayNonce);
    // A refusal may mean that the client's key differs from the gateway's, so only the other
    // verdicts can be checked against it.
    if (envelope->verdict != SettingsVerdict::Refused) {
      EXPECT_TRUE(VerdictAuthentic(*answer, exchange.key));
    }
    return envelope->verdict;
  }

  RecordingMove move_;
  std::vector<std::string> log_;
  std::uint8_t issued_ = 0;
  std::uint8_t clients_ = 0;
  // A fixed starting point that moves only when a test advances it, so a challenge can't expire
  // because a run is slow.
  Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);
  // Declared last, because it refers to move_ and its callbacks use log_ and issued_: those are
  // built before it and destroyed after it.
  SettingsResponder responder_;
};

TEST_F(SettingsResponderTest, RightPasswordMovesOnceAndWrongPasswordNotAtAll) {
  EXPECT_EQ(Verdict(Prepare(Settings("10.0.0.77"), "guess")), SettingsVerdict::Refused);
  EXPECT_TRUE(move_.moves.empty());
  EXPECT_EQ(Verdict(Prepare(Settings("10.0.0.77"), "secret")), SettingsVerdict::Accepted);
  ASSERT_EQ(move_.moves.size(), 1u);
  EXPECT_EQ(move_.moves[0], Settings("10.0.0.77"));
}

TEST_F(SettingsResponderTest, SameSettingsAgainAreAcceptedWithoutASecondMove) {
  EXPECT_EQ(Verdict(Prepare(Settings("10.0.0.77"), "secret")), SettingsVerdict::Accepted);
  // This is a fresh exchange with its own challenge, not a replay. It is accepted, but the
  // settings are already in force, so the gateway doesn't move again.
  EXPECT_EQ(Verdict(Prepare(Settings("10.0.0.77"), "secret")), SettingsVerdict::Accepted);
  EXPECT_EQ(move_.moves.size(), 1u);
  EXPECT_EQ(Verdict(Prepare(Settings("10.0.0.88"), "secret")), SettingsVerdict::Accepted);
  EXPECT_EQ(move_.moves.size(), 2u);
}

TEST_F(SettingsResponderTest, SettingsWithoutTheirOpenChallengeGetNoAnswer) {
  struct Case {
    const char* what;
    std::function<Bytes(SettingsResponderTest&)> message;
  };
  // Each function brings about its situation and returns the message that must then meet silence.
  // The cases share one responder and run in order.
  const Case cases[] = {
      {"replayed after acceptance",
       [](SettingsResponderTest& t) {
         const Exchange exchange = t.Prepare(Settings("10.0.0.77"), "secret");
         EXPECT_EQ(t.Verdict(exchange), SettingsVerdict::Accepted);
         return exchange.sealed;
       }},
      {"replayed after refusal",
       [](SettingsResponderTest& t) {
         const Exchange exchange = t.Prepare(Settings("10.0.0.77"), "guess");
         EXPECT_EQ(t.Verdict(exchange), SettingsVerdict::Refused);
         return exchange.sealed;
       }},
      {"challenge expired",
       [](SettingsResponderTest& t) {
         const Exchange exchange = t.Prepare(Settings("10.0.0.77"), "secret");
         // The limit is inclusive: a challenge that is exactly 5000 ms old no longer counts.
         t.now_ += milliseconds(5000);
         return exchange.sealed;
       }},
      {"challenge of another client",
       [](SettingsResponderTest& t) {
         Exchange exchange = t.Prepare(Settings("10.0.0.77"), "secret");
         // The gateway nonce is genuine but was issued for another client nonce, so the pair
         // matches no open challenge.
         exchange.header.clientNonce[1] = 0xEE;
         return BuildSealedSettings(exchange.header, exchange.gatewayNonce, exchange.key,
                                    Settings("10.0.0.77"));
       }},
      {"pushed out by newer challenges",
       [](SettingsResponderTest& t) {
         const Exchange first = t.Prepare(Settings("10.0.0.77"), "secret");
         // Open challenges are limited in number, and sixteen newer ones are enough to displace
         // the first. None of them sends its settings, so nothing moves.
         for (int i = 0; i < 16; ++i) t.Prepare(Settings("10.0.0.1"), "secret");
         return first.sealed;
       }},
  };
  for (const Case& c : cases) {
    SettingsResponderTest& t = *this;
    const std::size_t movesBefore = move_.moves.size();
    const Bytes message = c.message(t);
    // The setup may itself move the gateway once, as the accepted exchange does, so the effect of
    // the repeated message is measured from here.
    const std::size_t movesAfterSetup = move_.moves.size();
    EXPECT_FALSE(Send(message)) << c.what;
    EXPECT_EQ(move_.moves.size(), movesAfterSetup) << c.what;
    EXPECT_LE(movesAfterSetup - movesBefore, 1u) << c.what;
  }
}

TEST_F(SettingsResponderTest, AlteredSettingsAreRefusedAndUseUpTheirChallenge) {
  Exchange exchange = Prepare(Settings("10.0.0.77"), "secret");
  const Bytes genuine = exchange.sealed;
  // Flipping a single bit must be enough for a refusal.
  exchange.sealed[60] ^= 0x80;
  EXPECT_EQ(Verdict(exchange), SettingsVerdict::Refused);
  // The untouched message would have been accepted, but the altered one has already used up their
  // common challenge.
  EXPECT_FALSE(Send(genuine));
  EXPECT_TRUE(move_.moves.empty());
}

TEST_F(SettingsResponderTest, OtherGatewaysAndJunkGetNoAnswer) {
  const SettingsHeader other{SettingsMessageType::ChallengeRequest, kOtherMac, {}};
  EXPECT_FALSE(Send(BuildChallengeRequest(other)));
  EXPECT_FALSE(Send(Bytes(28, 0)));
  EXPECT_FALSE(Send(Bytes{}));
  // A client's own kind of answer sent to the gateway.
  const SettingsHeader mine{SettingsMessageType::ChallengeRequest, kMac, {}};
  EXPECT_FALSE(Send(BuildChallenge(mine, {})));
  // The responder asks for a nonce only when it issues a challenge, so a count of 0 shows that
  // junk takes no place among the open ones.
  EXPECT_EQ(issued_, 0) << "no challenge was handed out";
  EXPECT_TRUE(log_.empty());
}

TEST_F(SettingsResponderTest, FailedMoveIsNotAppliedAndLeavesTheGatewayWhereItWas) {
  move_.failWith = "no such network";
  EXPECT_EQ(Verdict(Prepare(Settings("10.0.0.77"), "secret")), SettingsVerdict::NotApplied);
  move_.failWith.clear();
  // Not taken the first time, so the same settings move the gateway now.
  EXPECT_EQ(Verdict(Prepare(Settings("10.0.0.77"), "secret")), SettingsVerdict::Accepted);
  // One entry, because the failed attempt was never recorded.
  EXPECT_EQ(move_.moves.size(), 1u);
}

TEST_F(SettingsResponderTest, LogNamesNeitherPasswordNorWepKey) {
  // Three exchanges reach three outcomes: a refusal, an acceptance with a move, and an acceptance
  // without one.
  Verdict(Prepare(Settings("10.0.0.77"), "guess"));
  Verdict(Prepare(Settings("10.0.0.77"), "secret"));
  Verdict(Prepare(Settings("10.0.0.77"), "secret"));
  ASSERT_FALSE(log_.empty());
  bool acceptedLine = false;
  for (const std::string& line : log_) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(line.find("guess"), std::string::npos) << line;
    EXPECT_EQ(line.find("WEPKY"), std::string::npos) << line;
    acceptedLine = acceptedLine || line.find("accepted") != std::string::npos;
  }
  // Makes sure that the lines searched include an acceptance, where the settings had been opened.
  EXPECT_TRUE(acceptedLine);
}

TEST(SettingsResponderNoPassword, EmptyPasswordGatewayOpensSettingsSealedWithIt) {
  RecordingMove move;
  std::uint8_t issued = 0;
  // No log callback is given, so the exchange must also work when nobody listens.
  SettingsResponder responder(kMac, "", move, [&issued] { return Nonce{++issued}; }, {});
  const SettingsHeader header{SettingsMessageType::ChallengeRequest, kMac, {7}};
  const auto challenge = responder.Answer(BuildChallengeRequest(header), "peer", Clock::now());
  ASSERT_TRUE(challenge);
  const Nonce gatewayNonce = ReadSettingsEnvelope(*challenge)->gatewayNonce;
  // An empty password still goes through the key derivation with both nonces; the sealing is not
  // skipped.
  const SettingsKey key = DeriveSettingsKey("", kMac, header.clientNonce, gatewayNonce);
  const auto verdict = responder.Answer(
      BuildSealedSettings(header, gatewayNonce, key, Settings("10.0.0.9")), "peer", Clock::now());
  ASSERT_TRUE(verdict);
  EXPECT_EQ(ReadSettingsEnvelope(*verdict)->verdict, SettingsVerdict::Accepted);
  EXPECT_TRUE(VerdictAuthentic(*verdict, key));
  EXPECT_EQ(move.moves.size(), 1u);
}

TEST(DescribeSettings, TellsTheModeAndOnlyTheKeyLength) {
  GatewaySettings infrastructure = Settings("10.0.0.77");
  // The line break comes out as a question mark, so a network name can't split a log entry in two.
  infrastructure.ssid = "Off\nice";
  EXPECT_EQ(DescribeSettings(infrastructure),
            "address 10.0.0.77 mask 255.255.255.0, joins 'Off?ice' on channel 6, WEP key of 5 "
            "bytes");
  GatewaySettings adHoc = Settings("10.0.0.77");
  // 11 * 4 + 1 = 45 is channel 11 in mode 1. In this mode the gateway keeps its own network, so
  // name, channel and key are left out of the text.
  adHoc.channelModeCode = 11 * 4 + 1;
  EXPECT_EQ(DescribeSettings(adHoc),
            "address 10.0.0.77 mask 255.255.255.0, keeps its own radio network");
  infrastructure.wepKey.clear();
  EXPECT_EQ(DescribeSettings(infrastructure),
            "address 10.0.0.77 mask 255.255.255.0, joins 'Off?ice' on channel 6, no WEP");
}

}  // namespace
}  // namespace showcast::gateway
