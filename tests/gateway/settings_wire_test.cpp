/*
 * Pins the sealed settings exchange to fixed bytes. The hex vectors, the MAC and the two counting
 * nonces describe one session: Key derives its key from them, and the builders must reproduce the
 * vectors exactly. The same vectors are then opened, altered by a byte, or given one byte more or
 * less, to show which layer refuses what. Reading the envelope needs no key and checks form alone,
 * while OpenSettings and VerdictAuthentic need the key and check the tag. Changing a shared
 * constant breaks the vectors, which were computed from it.
 */
#include "gateway/settings_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace showcast::gateway {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes two digits at a time, so "4b52" gives 0x4B, 0x52. An odd last digit is dropped and an
// empty string gives no bytes.
Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Fixed vectors made apart from this code, with Python's hashlib (PBKDF2-HMAC-SHA256) and the
// cryptography package (AES-GCM), for password "secret", the MAC below and nonces 00..0f, 10..1f.
const std::string kKeyHex = "953c9c173c29c0d66dae897018e300ad79f916267707a31482ad938c78202e67";
// An empty password still goes through the same derivation with the same MAC and nonces, so it has
// a fixed key of its own.
const std::string kEmptyPasswordKeyHex =
    "8da2524ed08e46299b21bdd4eb74690a858ca06dbfeb0531beca138d02e78da1";
// 147 bytes: magic at 0, version at 4, type at 5, MAC at 6, client nonce at 12, gateway nonce at
// 28, then the sealed body from 44 with its 16-byte tag at 131 to 146. The tests below index by
// these offsets.
const std::string kSealedHex =
    "4b52565301030012345678ab000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f7253d0"
    "ddc1a7a1cbb5d9dc97595cc286c9a34591eed64d4d3a492f14f192b4645e74a03892ee1a891d7073d4493e65a94c2e"
    "c4a9ecf797c8279da42bd2ec885635f8c00228a3bedb5798947dfe6ba6ec5c07fce1449f024dd1559e18253d840271"
    "f1ea5462e76c";
// The same first 44 bytes but for type 4, then the verdict byte at 44 and a 16-byte tag, 61 bytes
// in all.
const std::string kAcceptedHex =
    "4b52565301040012345678ab000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f010010"
    "9a4f7b43d9539a27459b404cd8dd";
// The same settings but for the mask 255.0.255.0, sealed correctly: authentic, yet unusable.
const std::string kBadMaskSealedHex =
    "4b52565301030012345678ab000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f7253d0"
    "ddc1a7a1cbb5d9dc97595cc286c9a34591eccd4a563d522a3ac192b4645e74a03892ee1a891d7073d4493e65a94c2e"
    "c4a9ecf797c8279da42bd2ec885635f8c00228a3bedb5798947dfe6ba6ec5c07fce1449f0253a7ddc259516ef168b5"
    "8e18679ab313";

constexpr MacAddress kMac = {0x00, 0x12, 0x34, 0x56, 0x78, 0xAB};

// Counts up from `first`, so 0x10 gives 10..1f. The two nonces share no byte value, and a builder
// that swapped them would miss the vectors.
Nonce Counting(std::uint8_t first) {
  Nonce nonce{};
  for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<std::uint8_t>(first + i);
  return nonce;
}

const Nonce kClientNonce = Counting(0x00);
const Nonce kGatewayNonce = Counting(0x10);
// Copies kClientNonce when the program starts, so it must stay below it: globals in one source
// file are initialised in the order they are declared.
const SettingsHeader kHeader{SettingsMessageType::Settings, kMac, kClientNonce};

// These values are what kSealedHex holds, so a change here needs a new vector. The third field is
// 6 * 4 + 2 = 26.
GatewaySettings OfficeSettings() {
  return {"10.0.0.77", "255.255.255.0", 6 * 4 + 2, 3, "Office", {'A', 'B', 'C', 'D', 'E'}};
}

// Only the password varies. The MAC and nonces come from the constants, not from a message, so
// altering a message in a test never alters the key it is opened with.
SettingsKey Key(const std::string& password) {
  return DeriveSettingsKey(password, kMac, kClientNonce, kGatewayNonce);
}

TEST(SettingsWire, KeysAndMessagesMatchTheFixedVectors) {
  const SettingsKey key = Key("secret");
  EXPECT_EQ(Bytes(key.begin(), key.end()), FromHex(kKeyHex));
  const SettingsKey emptyKey = Key("");
  EXPECT_EQ(Bytes(emptyKey.begin(), emptyKey.end()), FromHex(kEmptyPasswordKeyHex));

  // Comparing whole messages works because sealing draws nothing random of its own: the same
  // header, nonce, key and settings must give the same bytes.
  EXPECT_EQ(BuildSealedSettings(kHeader, kGatewayNonce, key, OfficeSettings()),
            FromHex(kSealedHex));
  // kHeader says Settings, which is type 3, yet byte 5 of the expected message is 4: the builder
  // sets the type itself and takes just the MAC and client nonce from the header.
  EXPECT_EQ(BuildVerdict(kHeader, kGatewayNonce, key, SettingsVerdict::Accepted),
            FromHex(kAcceptedHex));
}

// The envelope is read before any key exists, since the MAC and both nonces it yields are what the
// derivation needs besides the password.
TEST(SettingsWire, SealedVectorOpensToItsSettings) {
  const Bytes sealed = FromHex(kSealedHex);
  const auto envelope = ReadSettingsEnvelope(sealed);
  ASSERT_TRUE(envelope);
  EXPECT_EQ(envelope->header.type, SettingsMessageType::Settings);
  EXPECT_EQ(envelope->header.gateway, kMac);
  EXPECT_EQ(envelope->header.clientNonce, kClientNonce);
  EXPECT_EQ(envelope->gatewayNonce, kGatewayNonce);

  const OpenedSettings opened = OpenSettings(sealed, Key("secret"));
  EXPECT_TRUE(opened.authentic);
  ASSERT_TRUE(opened.settings);
  EXPECT_EQ(*opened.settings, OfficeSettings());
}

TEST(SettingsWire, EmptyPasswordStillSeals) {
  const GatewaySettings settings = OfficeSettings();
  const Bytes sealed = BuildSealedSettings(kHeader, kGatewayNonce, Key(""), settings);
  // Neither the key nor the SSID shows in the message.
  const std::string wire(sealed.begin(), sealed.end());
  EXPECT_EQ(wire.find("ABCDE"), std::string::npos);
  EXPECT_EQ(wire.find("Office"), std::string::npos);
  EXPECT_FALSE(OpenSettings(sealed, Key("secret")).authentic);
  const OpenedSettings opened = OpenSettings(sealed, Key(""));
  ASSERT_TRUE(opened.settings);
  EXPECT_EQ(*opened.settings, settings);
}

// The first three offsets lie in the part sent in clear. The key here comes from the unaltered
// constants, so their failure shows that the check covers the clear header too, not just the
// sealed body.
TEST(SettingsWire, AnyChangedByteOrWrongPasswordFailsTheTag) {
  struct Case {
    const char* what;
    std::size_t offset;
  };
  const Case cases[] = {
      {"gateway MAC", 6},        {"client nonce", 12},        {"gateway nonce", 28},
      {"first sealed byte", 44}, {"sealed WEP key", 44 + 75}, {"last tag byte", 146},
  };
  for (const Case& c : cases) {
    Bytes sealed = FromHex(kSealedHex);
    sealed[c.offset] ^= 0x01;
    // A flipped bit at these offsets leaves length, magic, version and type alone. The message
    // must still parse, which puts the refusal down to the tag.
    ASSERT_TRUE(ReadSettingsEnvelope(sealed)) << c.what;
    const OpenedSettings opened = OpenSettings(sealed, Key("secret"));
    EXPECT_FALSE(opened.authentic) << c.what;
    EXPECT_FALSE(opened.settings) << c.what;
  }
  // Passwords count byte for byte: another case or a trailing space derives another key.
  for (const char* password : {"", "Secret", "secret "}) {
    EXPECT_FALSE(OpenSettings(FromHex(kSealedHex), Key(password)).authentic) << password;
  }
}

// The two results answer different questions. `authentic` alone means the password was right but
// the contents cannot be used, which a caller can tell apart from a wrong password, where both are
// false.
TEST(SettingsWire, AuthenticSettingsWithUnusableFieldsAreNotTaken) {
  const OpenedSettings opened = OpenSettings(FromHex(kBadMaskSealedHex), Key("secret"));
  EXPECT_TRUE(opened.authentic);
  EXPECT_FALSE(opened.settings);
}

TEST(SettingsWire, VerdictsProveTheirKeyExceptARefusal) {
  const Bytes accepted = FromHex(kAcceptedHex);
  EXPECT_TRUE(VerdictAuthentic(accepted, Key("secret")));
  EXPECT_FALSE(VerdictAuthentic(accepted, Key("guess")));
  // A forger who turns a refusal into an acceptance cannot make its tag.
  Bytes forged = BuildVerdict(kHeader, kGatewayNonce, Key("secret"), SettingsVerdict::Refused);
  EXPECT_EQ(ReadSettingsEnvelope(forged)->verdict, SettingsVerdict::Refused);
  // Byte 44 is the verdict. The altered message still parses, so the tag is what stands between a
  // refusal and an acceptance.
  forged[44] = static_cast<std::uint8_t>(SettingsVerdict::Accepted);
  ASSERT_TRUE(ReadSettingsEnvelope(forged));
  EXPECT_FALSE(VerdictAuthentic(forged, Key("secret")));
  Bytes flipped = accepted;
  flipped[44] = static_cast<std::uint8_t>(SettingsVerdict::NotApplied);
  EXPECT_FALSE(VerdictAuthentic(flipped, Key("secret")));
}

// Each type has one exact length, so a single byte more or less is refused before any key is
// involved.
TEST(SettingsWire, EnvelopeRefusesMalformedMessages) {
  const Bytes request = BuildChallengeRequest(kHeader);
  const Bytes challenge = BuildChallenge(kHeader, kGatewayNonce);
  const Bytes sealed = FromHex(kSealedHex);
  const Bytes verdict = FromHex(kAcceptedHex);
  // 4 magic + 1 version + 1 type + 6 MAC + 16 client nonce = 28; the challenge adds the 16-byte
  // gateway nonce, giving 44.
  EXPECT_EQ(request.size(), 28u);
  EXPECT_EQ(challenge.size(), 44u);
  for (const Bytes* good : {&request, &challenge, &sealed, &verdict}) {
    ASSERT_TRUE(ReadSettingsEnvelope(*good));
    Bytes longer = *good;
    longer.push_back(0);
    EXPECT_FALSE(ReadSettingsEnvelope(longer));
    EXPECT_FALSE(ReadSettingsEnvelope(std::span(*good).first(good->size() - 1)));
  }
  // Takes its bytes by value, so each case starts again from an unaltered message and has a single
  // fault.
  const auto changed = [](Bytes bytes, std::size_t offset, std::uint8_t value) {
    bytes[offset] = value;
    return bytes;
  };
  EXPECT_FALSE(ReadSettingsEnvelope(changed(request, 0, 'k'))) << "magic";
  EXPECT_FALSE(ReadSettingsEnvelope(changed(request, 4, 2))) << "version";
  EXPECT_FALSE(ReadSettingsEnvelope(changed(request, 5, 0))) << "type 0";
  EXPECT_FALSE(ReadSettingsEnvelope(changed(request, 5, 5))) << "type 5";
  // A request of another type's length is that type's message only if the length agrees.
  EXPECT_FALSE(ReadSettingsEnvelope(changed(request, 5, 2))) << "challenge of 28 bytes";
  EXPECT_FALSE(ReadSettingsEnvelope(changed(verdict, 44, 0))) << "verdict 0";
  EXPECT_FALSE(ReadSettingsEnvelope(changed(verdict, 44, 4))) << "verdict 4";
  EXPECT_FALSE(ReadSettingsEnvelope(Bytes{}));
}

TEST(SettingsWire, CheckSettingsNamesWhatCannotBeSent) {
  struct Case {
    const char* what;
    GatewaySettings settings;
    bool good;
  };
  // Changes one field of settings known to be good, so a refusal can be put down to that field.
  const auto with = [](auto change) {
    GatewaySettings settings = OfficeSettings();
    change(settings);
    return settings;
  };
  // Limits come in pairs: an SSID of 32 bytes passes and 33 fails; WEP keys of 0, 5 and 13 bytes
  // pass and 7 fails. The SSID with a zero is built with an explicit length of 3, as the literal
  // alone would end at "a".
  const Case cases[] = {
      {"office", OfficeSettings(), true},
      {"no WEP", with([](GatewaySettings& s) { s.wepKey.clear(); }), true},
      {"13-byte key", with([](GatewaySettings& s) { s.wepKey.assign(13, 0x41); }), true},
      {"32-byte SSID", with([](GatewaySettings& s) { s.ssid.assign(32, 'x'); }), true},
      {"empty SSID", with([](GatewaySettings& s) { s.ssid.clear(); }), true},
      {"empty address", with([](GatewaySettings& s) { s.address.clear(); }), false},
      {"no address", with([](GatewaySettings& s) { s.address = "0.0.0.0"; }), false},
      {"three parts", with([](GatewaySettings& s) { s.address = "10.0.0"; }), false},
      {"mask with a hole", with([](GatewaySettings& s) { s.mask = "255.0.255.0"; }), false},
      {"mask text", with([](GatewaySettings& s) { s.mask = "mask"; }), false},
      {"33-byte SSID", with([](GatewaySettings& s) { s.ssid.assign(33, 'x'); }), false},
      {"zero in SSID", with([](GatewaySettings& s) { s.ssid = std::string("a\0b", 3); }), false},
      {"7-byte key", with([](GatewaySettings& s) { s.wepKey.assign(7, 0x41); }), false},
  };
  for (const Case& c : cases) {
    // An empty answer from CheckSettings means the settings can be sent. The builder must refuse
    // the same ones by throwing, so a caller that skips the check still sends nothing unusable.
    EXPECT_EQ(CheckSettings(c.settings).empty(), c.good) << c.what;
    if (!c.good) {
      EXPECT_THROW(BuildSealedSettings(kHeader, kGatewayNonce, Key("secret"), c.settings),
                   std::invalid_argument)
          << c.what;
    }
  }
}

TEST(SettingsWire, MacFromHexTakesTwelveDigitsOnly) {
  EXPECT_EQ(MacFromHex("0012345678ab"), kMac);
  EXPECT_EQ(MacFromHex("0012345678AB"), kMac);
  // Eleven digits, thirteen digits, colons, and twelve characters ending in a G, which is no hex
  // digit.
  for (const char* bad : {"", "0012345678A", "0012345678ABC", "00:12:34:56:78", "0012345678AG"}) {
    EXPECT_FALSE(MacFromHex(bad)) << bad;
  }
}

TEST(SettingsWire, RandomNoncesDiffer) {
  EXPECT_NE(RandomNonce(), RandomNonce());
}

}  // namespace
}  // namespace showcast::gateway
