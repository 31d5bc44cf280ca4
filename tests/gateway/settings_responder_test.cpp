/*
 * Plays the client's side of the settings exchange against a SettingsResponder. A challenge
 * request brings back a gateway nonce, settings are sealed under a key made from the password and
 * both nonces, Answer decides whether they are worth a password hash, and Finish turns the opened
 * result into a verdict and, if need be, a network move. The tests change, repeat, delay or
 * redirect single messages and look at the answer, the moves, the number of openings and the log.
 * Time stands still unless a test adds to now_.
 */
#include "gateway/settings_responder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace showcast::gateway {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = SettingsResponder::Clock;
using std::chrono::milliseconds;

constexpr MacAddress kMac = {0x00, 0x12, 0x34, 0x56, 0x78, 0xAB};
constexpr MacAddress kOtherMac = {0x00, 0x12, 0x34, 0x56, 0x78, 0xAC};

// The third value packs channel and mode as channel * 4 + mode, so 6 * 4 + 2 = 26 means channel 6,
// joining an existing network.
GatewaySettings Settings(const std::string& address) {
  return {address, "255.255.255.0", 6 * 4 + 2, 3, "Office", {'W', 'E', 'P', 'K', 'Y'}};
}

// Records each move; can be told to fail.
class RecordingMove : public NetworkMove {
 public:
  // An empty string reports success and any other text the reason for failure. A failed move is
  // not recorded, so `moves` counts successful ones.
  std::string MoveTo(const GatewaySettings& settings) override {
    if (!failWith.empty()) return failWith;
    moves.push_back(settings);
    return {};
  }
  std::vector<GatewaySettings> moves;
  std::string failWith;
};

constexpr SettingsSender kClient{{127, 0, 0, 1}, 5000};
constexpr SettingsSender kOtherClient{{127, 0, 0, 2}, 5000};

// A sender on the link that is neither client, the `i`th of many.
SettingsSender Stranger(std::uint32_t i) {
  // Spreads `i` over three address bytes, so senders stay distinct up to 2^24, and keeps the port
  // between 1024 and 61023. For 70000 the bytes are 1, 17 and 112 and the port is 1024 + 10000 =
  // 11024.
  return {{10, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
           static_cast<std::uint8_t>(i)},
          static_cast<std::uint16_t>(1024 + i % 60000)};
}

// The client's side played by hand, so that every message can be kept, changed or sent again;
// the gateway's password hash runs at once, where the gateway runs it on its opener's thread.
class SettingsResponderTest : public ::testing::Test {
 public:
  SettingsResponderTest()
      : responder_(
            kMac, move_, [this] { return NextNonce(); },
            [this](const std::string& line) { log_.push_back(line); }) {}

  // Nonces differ in their first byte, a count that wraps after 255. As long as issued_ is 0, the
  // responder has not asked for one.
  Nonce NextNonce() {
    Nonce nonce{};
    nonce[0] = ++issued_;
    return nonce;
  }

  // The answer to `message`, with admitted settings opened under the gateway's password.
  std::optional<Bytes> Send(const Bytes& message, const SettingsSender& from = kClient) {
    // Without step.open the responder has settled the message by itself, with a challenge or with
    // silence. Otherwise the hash runs here and Finish gives the verdict; both get the same now_,
    // as if hashing took no time.
    SettingsStep step = responder_.Answer(message, from, now_);
    if (!step.open) return step.answer;
    ++opened_;
    return responder_.Finish(*step.open, OpenWithPassword(password_, step.open->message), now_);
  }

  // Keeps what the client knows of one exchange, so a test can alter a part and seal again, or
  // send the same bytes twice.
  struct Exchange {
    SettingsHeader header;
    Nonce gatewayNonce{};
    SettingsKey key{};
    Bytes sealed;
    SettingsSender from;
  };

  // Asks for a challenge and seals `settings` under `password` for it, without sending them.
  Exchange Prepare(const GatewaySettings& settings, const std::string& password,
                   const SettingsSender& from = kClient) {
    Exchange exchange;
    exchange.from = from;
    exchange.header = {SettingsMessageType::ChallengeRequest, kMac, {}};
    // A count in the first byte gives successive exchanges different client nonces.
    exchange.header.clientNonce[0] = ++clients_;
    const auto challenge = Send(BuildChallengeRequest(exchange.header), from);
    EXPECT_TRUE(challenge);
    // The sealed message is still empty here, so a later Verdict finds no answer and gives None.
    if (!challenge) return exchange;
    const auto envelope = ReadSettingsEnvelope(*challenge);
    EXPECT_EQ(envelope->header.type, SettingsMessageType::Challenge);
    EXPECT_EQ(envelope->header.clientNonce, exchange.header.clientNonce);
    exchange.gatewayNonce = envelope->gatewayNonce;
    exchange.key =
        *DeriveSettingsKey(password, kMac, exchange.header.clientNonce, exchange.gatewayNonce);
    exchange.sealed =
        BuildSealedSettings(exchange.header, exchange.gatewayNonce, exchange.key, settings);
    return exchange;
  }

  // The verdict on the exchange's sealed settings; None when there was no answer. Verdicts
  // other than a refusal must prove the exchange's key.
  SettingsVerdict Verdict(const Exchange& exchange) {
    const auto answer = Send(exchange.sealed, exchange.from);
    if (!answer) return SettingsVerdict::None;
    const auto envelope = ReadSettingsEnvelope(*answer);
    EXPECT_TRUE(envelope);
    EXPECT_EQ(envelope->gatewayNonce, exchange.gatewayNonce);
    // A refused client sealed under a key the gateway could not confirm, so no proof under that
    // key is asked of a refusal.
    if (envelope->verdict != SettingsVerdict::Refused) {
      EXPECT_TRUE(VerdictAuthentic(*answer, exchange.key));
    }
    return envelope->verdict;
  }

  // Whether settings from `from` would be opened now: sends them sealed under no real key for a
  // fresh challenge, and settles them as a wrong password if they are, without a password hash.
  bool AdmittedNow(const SettingsSender& from) {
    // The 0xAA keeps these client nonces apart from those of Prepare, which leave the second byte
    // zero. Asking is not free of effects: an admitted message uses up one of the derivations
    // shared by all senders and, settled as a wrong password, puts the sender on a longer hold.
    // opened_ does not count it, as Send is bypassed.
    const SettingsHeader header{SettingsMessageType::ChallengeRequest, kMac, {++clients_, 0xAA}};
    const auto challenge = responder_.Answer(BuildChallengeRequest(header), from, now_).answer;
    if (!challenge) return false;
    const Nonce stamp = ReadSettingsEnvelope(*challenge)->gatewayNonce;
    const Bytes sealed = BuildSealedSettings(header, stamp, SettingsKey{}, Settings("10.0.0.1"));
    SettingsStep step = responder_.Answer(sealed, from, now_);
    if (!step.open) return false;
    responder_.Finish(*step.open, OpenedWithKey{}, now_);
    return true;
  }

  std::size_t LinesWith(const std::string& text) const {
    return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(), [&](const auto& line) {
      return line.find(text) != std::string::npos;
    }));
  }

  RecordingMove move_;
  std::vector<std::string> log_;
  std::string password_ = "secret";
  std::uint8_t issued_ = 0;
  std::uint8_t clients_ = 0;
  int opened_ = 0;
  Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);
  // Stays the last member: it is built with move_ and with callbacks that use issued_ and log_, so
  // these must exist before it and outlast it.
  SettingsResponder responder_;
};

// The second in between lets the hold from the wrong password run out; before that, even the right
// password would get no answer.
TEST_F(SettingsResponderTest, RightPasswordMovesOnceAndWrongPasswordNotAtAll) {
  EXPECT_EQ(Verdict(Prepare(Settings("10.0.0.77"), "guess")), SettingsVerdict::Refused);
  EXPECT_TRUE(move_.moves.empty());
  now_ += milliseconds(1000);
  EXPECT_EQ(Verdict(Prepare(Settings("10.0.0.77"), "secret")), SettingsVerdict::Accepted);
  ASSERT_EQ(move_.moves.size(), 1u);
  EXPECT_EQ(move_.moves[0], Settings("10.0.0.77"));
}

// The responder compares with the settings it last applied: the repeat is accepted through a
// challenge of its own but not carried out, while a new address moves the gateway again.
TEST_F(SettingsResponderTest, SameSettingsAgainAreAcceptedWithoutASecondMove) {
  EXPECT_EQ(Verdict(Prepare(Settings("10.0.0.77"), "secret")), SettingsVerdict::Accepted);
  EXPECT_EQ(Verdict(Prepare(Settings("10.0.0.77"), "secret")), SettingsVerdict::Accepted);
  EXPECT_EQ(move_.moves.size(), 1u);
  EXPECT_EQ(Verdict(Prepare(Settings("10.0.0.88"), "secret")), SettingsVerdict::Accepted);
  EXPECT_EQ(move_.moves.size(), 2u);
}

TEST_F(SettingsResponderTest, SettingsWithoutTheirOpenChallengeGetNoAnswer) {
  struct Case {
    const char* what;
    // Does the preparation and returns the bytes that the loop then sends. It reaches the fixture
    // through a base-class reference, for which its members must be public: a derived test may not
    // use protected ones that way.
    std::function<Bytes(SettingsResponderTest&)> message;
  };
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
         // Past the sender's hold, so that only the replay keeps the message out.
         t.now_ += milliseconds(1000);
         return exchange.sealed;
       }},
      {"challenge expired",
       [](SettingsResponderTest& t) {
         const Exchange exchange = t.Prepare(Settings("10.0.0.77"), "secret");
         // A challenge is no longer good once it is 5000 ms old, even with the right password.
         t.now_ += milliseconds(5000);
         return exchange.sealed;
       }},
      {"challenge of another client",
       [](SettingsResponderTest& t) {
         Exchange exchange = t.Prepare(Settings("10.0.0.77"), "secret");
         // The seal is made for the changed nonce, but the challenge was given for the old one,
         // and that already keeps the message from being opened.
         exchange.header.clientNonce[1] = 0xEE;
         return BuildSealedSettings(exchange.header, exchange.gatewayNonce, exchange.key,
                                    Settings("10.0.0.77"));
       }},
      {"challenge stamped for another sender",
       [](SettingsResponderTest& t) {
         // Prepared as the other client, but the loop sends it as kClient, so the sender does not
         // match the one the challenge was made for.
         Exchange exchange = t.Prepare(Settings("10.0.0.77"), "secret", kOtherClient);
         return exchange.sealed;
       }},
      {"challenge stamped for another port of the same sender",
       [](SettingsResponderTest& t) {
         Exchange exchange =
             t.Prepare(Settings("10.0.0.77"), "secret", SettingsSender{kClient.address, 5001});
         return exchange.sealed;
       }},
      {"gateway nonce made up",
       [](SettingsResponderTest& t) {
         Exchange exchange = t.Prepare(Settings("10.0.0.77"), "secret");
         exchange.gatewayNonce[15] ^= 1;
         return BuildSealedSettings(exchange.header, exchange.gatewayNonce, exchange.key,
                                    Settings("10.0.0.77"));
       }},
      {"challenge of a gateway started afresh",
       [](SettingsResponderTest& t) {
         RecordingMove otherMove;
         std::uint8_t otherIssued = 100;
         // A second responder with the same MAC address but nonces of its own, counted from 101.
         // Its challenge means nothing to the fixture's responder, although the password is right.
         SettingsResponder before(kMac, otherMove, [&] { return Nonce{++otherIssued}; }, {});
         const SettingsHeader header{SettingsMessageType::ChallengeRequest, kMac, {0x77}};
         const auto challenge =
             before.Answer(BuildChallengeRequest(header), kClient, t.now_).answer;
         if (!challenge) return Bytes{};
         const Nonce stamp = ReadSettingsEnvelope(*challenge)->gatewayNonce;
         const SettingsKey key = *DeriveSettingsKey("secret", kMac, header.clientNonce, stamp);
         return BuildSealedSettings(header, stamp, key, Settings("10.0.0.77"));
       }},
  };
  for (const Case& c : cases) {
    SettingsResponderTest& t = *this;
    const std::size_t movesBefore = move_.moves.size();
    const Bytes message = c.message(t);
    // Preparing a case may itself move the gateway once, as an accepted exchange does, so the
    // counts are taken again before the message in question goes out. From there neither moves nor
    // openings may grow.
    const std::size_t movesAfterSetup = move_.moves.size();
    const int openedBefore = opened_;
    EXPECT_FALSE(Send(message)) << c.what;
    EXPECT_EQ(opened_, openedBefore) << c.what << ": no password hash for it";
    EXPECT_EQ(move_.moves.size(), movesAfterSetup) << c.what;
    EXPECT_LE(movesAfterSetup - movesBefore, 1u) << c.what;
  }
}

TEST_F(SettingsResponderTest, AlteredSettingsAreRefusedAndUseUpTheirChallenge) {
  Exchange exchange = Prepare(Settings("10.0.0.77"), "secret");
  const Bytes genuine = exchange.sealed;
  // A single flipped bit breaks the seal. The challenge is still valid, so the message is opened
  // and gets a Refused rather than silence.
  exchange.sealed[60] ^= 0x80;
  EXPECT_EQ(Verdict(exchange), SettingsVerdict::Refused);
  EXPECT_FALSE(Send(genuine));
  EXPECT_TRUE(move_.moves.empty());
}

// Covers a MAC address that differs in its last byte, zero bytes, an empty message and a message
// meant for clients. None of them may cost a nonce or leave a log line.
TEST_F(SettingsResponderTest, OtherGatewaysAndJunkGetNoAnswer) {
  const SettingsHeader other{SettingsMessageType::ChallengeRequest, kOtherMac, {}};
  EXPECT_FALSE(Send(BuildChallengeRequest(other)));
  EXPECT_FALSE(Send(Bytes(28, 0)));
  EXPECT_FALSE(Send(Bytes{}));
  // A client's own kind of answer sent to the gateway.
  const SettingsHeader mine{SettingsMessageType::ChallengeRequest, kMac, {}};
  EXPECT_FALSE(Send(BuildChallenge(mine, {})));
  EXPECT_EQ(issued_, 0) << "no challenge was handed out";
  EXPECT_TRUE(log_.empty());
}

TEST_F(SettingsResponderTest, FailedMoveIsNotAppliedAndLeavesTheGatewayWhereItWas) {
  move_.failWith = "no such network";
  EXPECT_EQ(Verdict(Prepare(Settings("10.0.0.77"), "secret")), SettingsVerdict::NotApplied);
  move_.failWith.clear();
  // Not taken the first time, so the same settings move the gateway now.
  EXPECT_EQ(Verdict(Prepare(Settings("10.0.0.77"), "secret")), SettingsVerdict::Accepted);
  // Had the failed settings been remembered as applied, the second exchange would have been
  // accepted without a move and the count would be 0.
  EXPECT_EQ(move_.moves.size(), 1u);
}

// Goes through a refusal, an acceptance with a move and an acceptance without one. WEPKY is the
// key that Settings puts in; acceptedLine makes sure that lines about accepted settings were among
// those searched.
TEST_F(SettingsResponderTest, LogNamesNeitherPasswordNorWepKey) {
  Verdict(Prepare(Settings("10.0.0.77"), "guess"));
  now_ += milliseconds(1000);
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
  EXPECT_TRUE(acceptedLine);
}

TEST_F(SettingsResponderTest, EmptyPasswordGatewayOpensSettingsSealedWithIt) {
  // Send reads password_ at each opening, so the gateway's password can still change after the
  // responder is built.
  password_.clear();
  EXPECT_EQ(Verdict(Prepare(Settings("10.0.0.9"), "")), SettingsVerdict::Accepted);
  EXPECT_EQ(move_.moves.size(), 1u);
}

TEST_F(SettingsResponderTest, ChallengeFloodLeavesEveryRealClientsChallengeGood) {
  // Each round: a real client's challenge, then a flood of requests from strangers before its
  // settings come, as a tenth of a second at 100 000 requests a second would put between them.
  int accepted = 0;
  // Counts on through all rounds, so the 100 000 requests come from different senders. Had the
  // gateway a table of open challenges with limited room, the flood would push out the real
  // client's, which was issued before it.
  std::uint32_t stranger = 0;
  for (int round = 0; round < 10; ++round) {
    const Exchange exchange = Prepare(Settings("10.0.0." + std::to_string(10 + round)), "secret");
    for (int i = 0; i < 10000; ++i) {
      const SettingsHeader flood{SettingsMessageType::ChallengeRequest,
                                 kMac,
                                 {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)}};
      ASSERT_TRUE(Send(BuildChallengeRequest(flood), Stranger(++stranger)));
    }
    // Spaced as a user's calls are, below the rate of derivations for all senders.
    now_ += milliseconds(200);
    // At 200 ms a round, one derivation falls due per round, which matches the five a second
    // allowed for all senders together.
    accepted += Verdict(exchange) == SettingsVerdict::Accepted ? 1 : 0;
  }
  EXPECT_EQ(accepted, 10);
  // Each kind of line a handful of times a minute, and then how many more there were.
  EXPECT_LE(LinesWith("settings challenge sent"), 5u);
  // Ten rounds took 2 seconds, so the minute has to be completed before the suppressed lines are
  // summed up in one.
  now_ += std::chrono::minutes(1);
  responder_.FlushLog(now_);
  EXPECT_EQ(LinesWith("more like this in the last minute: settings challenge sent to"), 1u);
}

// Holds double from 1 s. The second guess starts 2 s, at whose end AdmittedNow succeeds and,
// counting as a third wrong password, starts 4 s. Attempts during a hold do not prolong it: the
// one at 1999 ms fails and the one at 2000 gets through. After the right password another exchange
// passes without any time in between.
TEST_F(SettingsResponderTest, WrongPasswordsHoldTheirSenderLongerEachTimeButNoOtherSender) {
  const auto exchangeFrom = [this](const SettingsSender& from, const char* password) {
    return Verdict(Prepare(Settings("10.0.0.77"), password, from));
  };
  EXPECT_EQ(exchangeFrom(kClient, "guess"), SettingsVerdict::Refused);
  // Held for 1 s: its settings, right or wrong, are not even opened.
  EXPECT_EQ(exchangeFrom(kClient, "secret"), SettingsVerdict::None);
  EXPECT_EQ(LinesWith("held for 1 s"), 1u);
  // Another sender with the right password gets through at once.
  EXPECT_EQ(exchangeFrom(kOtherClient, "secret"), SettingsVerdict::Accepted);
  now_ += milliseconds(1000);
  EXPECT_EQ(exchangeFrom(kClient, "guess"), SettingsVerdict::Refused);
  // Then 2 s, then 4 s.
  now_ += milliseconds(1999);
  EXPECT_FALSE(AdmittedNow(kClient));
  now_ += milliseconds(1);
  EXPECT_TRUE(AdmittedNow(kClient));
  now_ += milliseconds(3999);
  EXPECT_FALSE(AdmittedNow(kClient));
  now_ += milliseconds(1);
  // The right password ends the hold for good.
  EXPECT_EQ(exchangeFrom(kClient, "secret"), SettingsVerdict::Accepted);
  EXPECT_EQ(exchangeFrom(kClient, "secret"), SettingsVerdict::Accepted);
}

TEST_F(SettingsResponderTest, AllSendersTogetherGetFiveDerivationsASecond) {
  // Guesses from ever new senders, as one attacker making up addresses sends them.
  std::uint32_t stranger = 0;
  // Each sender is new, so no hold applies and the shared allowance alone decides. It starts with
  // 5 and regains one every 200 ms; after 60 seconds that would make 300, but it is capped at 5.
  const auto admittedOfMany = [&] {
    int admitted = 0;
    for (int i = 0; i < 100; ++i) admitted += AdmittedNow(Stranger(++stranger)) ? 1 : 0;
    return admitted;
  };
  EXPECT_EQ(admittedOfMany(), 5);
  now_ += milliseconds(200);
  EXPECT_EQ(admittedOfMany(), 1);
  now_ += std::chrono::seconds(60);
  EXPECT_EQ(admittedOfMany(), 5) << "the bucket holds no more than 5";
}

TEST_F(SettingsResponderTest, SettingsOfOneSenderAreOpenedOneAtATime) {
  const SettingsHeader header{SettingsMessageType::ChallengeRequest, kMac, {0x42}};
  std::vector<SettingsToOpen> opening;
  for (int i = 0; i < 3; ++i) {
    const auto challenge = responder_.Answer(BuildChallengeRequest(header), kClient, now_).answer;
    ASSERT_TRUE(challenge);
    const Nonce stamp = ReadSettingsEnvelope(*challenge)->gatewayNonce;
    SettingsStep step = responder_.Answer(
        BuildSealedSettings(header, stamp, SettingsKey{}, Settings("10.0.0.1")), kClient, now_);
    // Kept without calling Finish, so the sender's first settings count as being opened while the
    // second and third arrive. Those two are dropped with a log line.
    if (step.open) opening.push_back(*step.open);
    now_ += milliseconds(1);
  }
  EXPECT_EQ(opening.size(), 1u);
  EXPECT_EQ(LinesWith("are being opened"), 2u);
  // A hash that failed holds no one back.
  EXPECT_FALSE(responder_.Finish(opening[0], std::nullopt, now_));
  EXPECT_TRUE(AdmittedNow(kClient));
}

TEST_F(SettingsResponderTest, ChallengesStayGoodOnAGatewayRunningForMonths) {
  // The steps add up to 1, 26, 76 and 176 days, past the roughly 49.7 days after which a 32-bit
  // count of milliseconds would wrap.
  for (int day : {1, 25, 50, 100}) {
    now_ += std::chrono::hours(24 * day);
    EXPECT_EQ(Verdict(Prepare(Settings("10.0.0." + std::to_string(day)), "secret")),
              SettingsVerdict::Accepted)
        << "day " << day;
  }
}

TEST(DescribeSettings, TellsTheModeAndOnlyTheKeyLength) {
  GatewaySettings infrastructure = Settings("10.0.0.77");
  // The line break has to come out as a question mark, so that a network name cannot split a log
  // line.
  infrastructure.ssid = "Off\nice";
  EXPECT_EQ(DescribeSettings(infrastructure),
            "address 10.0.0.77 mask 255.255.255.0, joins 'Off?ice' on channel 6, WEP key of 5 "
            "bytes");
  GatewaySettings adHoc = Settings("10.0.0.77");
  // 11 * 4 + 1 = 45 is channel 11 in the mode with a network of its own. The text then leaves out
  // name, channel and key, although all are set.
  adHoc.channelModeCode = 11 * 4 + 1;
  EXPECT_EQ(DescribeSettings(adHoc),
            "address 10.0.0.77 mask 255.255.255.0, keeps its own radio network");
  // An empty key reads as no WEP rather than as a key of 0 bytes.
  infrastructure.wepKey.clear();
  EXPECT_EQ(DescribeSettings(infrastructure),
            "address 10.0.0.77 mask 255.255.255.0, joins 'Off?ice' on channel 6, no WEP");
}

}  // namespace
}  // namespace showcast::gateway
