/*
 * Pins the byte layout and the cryptography of the gateway settings messages. A password, a MAC
 * and two nonces give a key; the builders use it to seal settings or tag a verdict, and the
 * results are held against fixed hex vectors, so a mistake shared by builder and reader still
 * shows. Reading has two stages: ReadSettingsEnvelope checks the form without a key, then
 * OpenSettings or VerdictAuthentic checks the tag with one. The tests share only constants, so
 * their order does not matter.
 */
#include "gateway/settings_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace showcast::gateway {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two digits per byte, so "4b52" gives 0x4B, 0x52. The bound i + 1 < size drops a lone last
// digit and gives no bytes for an empty string.
Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Fixed vectors made apart from this code by settings_vectors.py (BLAKE2b from hashlib, Argon2id
// from the reference library, AES-GCM from the cryptography package), for password "secret", the
// MAC below and nonces 00..0f, 10..1f.
const std::string kKeyHex = "376fb034fcc92e44135153d166daa3e7b7e31c91240bbb5437c17b110099eb11";
const std::string kEmptyPasswordKeyHex =
    "3ba5e5d5c6794c1f20862fd914b6f97a34d03fc220f44ef41a06e8657c9102dd";
const std::string kSealedHex =
    "4b52565302030012345678ab000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1fdbfcbf"
    "b270af6edbc0a85f3b08a1d67a042fa677b6eeb0c9cfec163551a67cc5d177d41c693a0a2332824c6fe9de14274082"
    "e53a834bb274fca0f0e0ce1f00f28b6be6ba06d8f8305273db3f027b6857bcf433c3c4edddd1dc25893fb8ac16c422"
    "1a48840f54b6";
const std::string kAcceptedHex =
    "4b52565302040012345678ab000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f01b39f"
    "716f8fe083dbd85905b5ec48b71b";
// The same settings but for the mask 255.0.255.0, sealed correctly: authentic, yet unusable.
const std::string kBadMaskSealedHex =
    "4b52565302030012345678ab000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1fdbfcbf"
    "b270af6edbc0a85f3b08a1d67a042fa677b4f5b7d2c8f7131b61a67cc5d177d41c693a0a2332824c6fe9de14274082"
    "e53a834bb274fca0f0e0ce1f00f28b6be6ba06d8f8305273db3f027b6857bcf433c3c4eddd0f0b82b18fbcc401d929"
    "32295c861f83";

constexpr MacAddress kMac = {0x00, 0x12, 0x34, 0x56, 0x78, 0xAB};

Nonce Counting(std::uint8_t first) {
  Nonce nonce{};
  for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<std::uint8_t>(first + i);
  return nonce;
}

const Nonce kClientNonce = Counting(0x00);
const Nonce kGatewayNonce = Counting(0x10);
// Must stay below kClientNonce: globals of one file that need code to run are initialized in order
// of definition, so higher up it would copy a nonce not yet filled. The other builders get this
// header too; the verdict vector has type 04 where the sealed one has 03, so BuildVerdict sets the
// type itself.
const SettingsHeader kHeader{SettingsMessageType::Settings, kMac, kClientNonce};

// Passes CheckSettings, so a test can change one field and blame that field for a refusal. The
// expected sealed bytes depend on these exact values.
GatewaySettings OfficeSettings() {
  return {"10.0.0.77", "255.255.255.0", 6 * 4 + 2, 3, "Office", {'A', 'B', 'C', 'D', 'E'}};
}

// Uses EXPECT_TRUE because GoogleTest's ASSERT macros work only in functions that return void. If
// derivation fails, the test is already marked failed and value_or hands back a value-initialized
// key so the rest can run.
SettingsKey Key(const std::string& password) {
  const auto key = DeriveSettingsKey(password, kMac, kClientNonce, kGatewayNonce);
  EXPECT_TRUE(key);
  return key.value_or(SettingsKey{});
}

TEST(SettingsWire, KeysAndMessagesMatchTheFixedVectors) {
  const SettingsKey key = Key("secret");
  EXPECT_EQ(Bytes(key.begin(), key.end()), FromHex(kKeyHex));
  const SettingsKey emptyKey = Key("");
  EXPECT_EQ(Bytes(emptyKey.begin(), emptyKey.end()), FromHex(kEmptyPasswordKeyHex));

  // Sealing draws no randomness of its own; both nonces are arguments, which is what lets a whole
  // message, tag included, be compared with a fixed vector.
  EXPECT_EQ(BuildSealedSettings(kHeader, kGatewayNonce, key, OfficeSettings()),
            FromHex(kSealedHex));
  EXPECT_EQ(BuildVerdict(kHeader, kGatewayNonce, key, SettingsVerdict::Accepted),
            FromHex(kAcceptedHex));
}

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

// The key comes from the unchanged constants, so a failure after altering the MAC or a nonce shows
// that opening also checks those clear header bytes, not only the sealed part.
TEST(SettingsWire, AnyChangedByteOrWrongPasswordFailsTheTag) {
  struct Case {
    const char* what;
    std::size_t offset;
  };
  // Offsets follow the layout: magic at 0, version at 4, type at 5, MAC at 6, client nonce at 12,
  // gateway nonce at 28, sealed bytes from 44. The message has 147 bytes, so 146 is the last.
  const Case cases[] = {
      {"gateway MAC", 6},        {"client nonce", 12},        {"gateway nonce", 28},
      {"first sealed byte", 44}, {"sealed WEP key", 44 + 75}, {"last tag byte", 146},
  };
  for (const Case& c : cases) {
    Bytes sealed = FromHex(kSealedHex);
    sealed[c.offset] ^= 0x01;
    // The envelope must still read, so that the refusal below comes from the tag and not from a
    // malformed message.
    ASSERT_TRUE(ReadSettingsEnvelope(sealed)) << c.what;
    const OpenedSettings opened = OpenSettings(sealed, Key("secret"));
    EXPECT_FALSE(opened.authentic) << c.what;
    EXPECT_FALSE(opened.settings) << c.what;
  }
  for (const char* password : {"", "Secret", "secret "}) {
    EXPECT_FALSE(OpenSettings(FromHex(kSealedHex), Key(password)).authentic) << password;
  }
}

// The tag holds, so authentic is true, yet settings stays empty because the mask is unusable. A
// caller must therefore test settings, not authentic alone.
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
  // Byte 44 carries the verdict in the clear, so the envelope reads the altered message as a
  // well-formed acceptance and VerdictAuthentic has to reject it.
  forged[44] = static_cast<std::uint8_t>(SettingsVerdict::Accepted);
  ASSERT_TRUE(ReadSettingsEnvelope(forged));
  EXPECT_FALSE(VerdictAuthentic(forged, Key("secret")));
  // This one starts from a proper tag, which covers the verdict byte and so does not carry over to
  // another verdict.
  Bytes flipped = accepted;
  flipped[44] = static_cast<std::uint8_t>(SettingsVerdict::NotApplied);
  EXPECT_FALSE(VerdictAuthentic(flipped, Key("secret")));
}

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
  const auto changed = [](Bytes bytes, std::size_t offset, std::uint8_t value) {
    bytes[offset] = value;
    return bytes;
  };
  EXPECT_FALSE(ReadSettingsEnvelope(changed(request, 0, 'k'))) << "magic";
  EXPECT_FALSE(ReadSettingsEnvelope(changed(request, 4, 1))) << "version 1, of PBKDF2 keys";
  // The version is matched exactly, not as a minimum: messages carry 2, and both 1 and 3 are
  // refused.
  EXPECT_FALSE(ReadSettingsEnvelope(changed(request, 4, 3))) << "version 3";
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
  const auto with = [](auto change) {
    GatewaySettings settings = OfficeSettings();
    change(settings);
    return settings;
  };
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
  for (const char* bad : {"", "0012345678A", "0012345678ABC", "00:12:34:56:78", "0012345678AG"}) {
    EXPECT_FALSE(MacFromHex(bad)) << bad;
  }
}

TEST(SettingsWire, RandomNoncesDiffer) {
  // Catches a constant nonce. Two random 16-byte values agree with a chance of 1 in 2^128, so a
  // failure here is not bad luck.
  EXPECT_NE(RandomNonce(), RandomNonce());
}

}  // namespace
}  // namespace showcast::gateway
