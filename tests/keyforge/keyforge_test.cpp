/*
 * Checks two jobs of the library: deriving WEP keys from a passphrase, and sealing keys,
 * passphrases or stamps into text tied to a MAC text and identity bytes. Generation is compared
 * with fixed expected values, and the sealing tests then use the generator as their reference for
 * keys that come back from a stored passphrase. To open a text, the caller has to give the same
 * MAC, identity and generated flag it was sealed with, plus a fitting key length. Where the output
 * of a refused call is inspected, it has to be empty text.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "outside/keyforge/keyforge_api.h"

namespace {

using Text = std::array<char, KEYFORGE_TEXT_BYTES>;

// Returns the four keys as one run of hex digits: 4 * 5 bytes make 40 digits, 4 * 13 bytes make
// 104. A failed call is recorded, but the test goes on.
std::string generated(const std::string& passphrase, int32_t keyLengthBytes) {
  Text keys{};
  EXPECT_EQ(Wep_GenWepKeys(passphrase.c_str(), keyLengthBytes, keys.data()), 1) << passphrase;
  return keys.data();
}

TEST(KeyForgeInit, AcceptsBothDriverGenerationsOnly) {
  EXPECT_NE(Wep_Init(0), 0);
  EXPECT_NE(Wep_Init(1), 0);
  EXPECT_EQ(Wep_Init(2), 0);
  EXPECT_EQ(Wep_Init(255), 0);
}

// Expected keys computed outside this library (a separate script of the same published
// generators), so a fault in the fold, the generator or the repetition shows here.
struct GeneratorCase {
  // A borrowed pointer: the long71 case needs that string to stay alive and unchanged until the
  // loop has run.
  const char* passphrase;
  int32_t keyLengthBytes;
  const char* keysHex;
};

TEST(KeyForgeGenerate, MatchesIndependentlyComputedKeys) {
  std::string long71;  // longer than the 64 bytes the passphrase is repeated to
  for (int i = 0; i < 7; ++i) long71 += "0123456789";
  // This makes 71 characters, so the last seven lie past byte 64 and do not reach the 13-byte key.
  long71 += "x";
  // A 5-byte case lists four different keys; a 13-byte case lists one 26-digit key four times.
  const std::vector<GeneratorCase> cases = {
      {"a", 5, "63CACE42D9F201F42A09D275059AF9B4721C60FD"},
      {"Showcast", 5, "D31F15132AA51E633AB186CE4EB40302EC677C1C"},
      {"abcdabcd", 5, "2627F6859715AD1DD294DDC476193931F1ADB558"},
      {"a", 13,
       "014842D480B571495A4A036379014842D480B571495A4A036379"
       "014842D480B571495A4A036379014842D480B571495A4A036379"},
      {"Showcast", 13,
       "859578B49868BB55BC95C36927859578B49868BB55BC95C36927"
       "859578B49868BB55BC95C36927859578B49868BB55BC95C36927"},
      {long71.c_str(), 13,
       "7F7BFD348709DEEAACE19E3F537F7BFD348709DEEAACE19E3F53"
       "7F7BFD348709DEEAACE19E3F537F7BFD348709DEEAACE19E3F53"},
  };
  for (const GeneratorCase& c : cases) {
    EXPECT_EQ(generated(c.passphrase, c.keyLengthBytes), c.keysHex) << c.passphrase;
  }
}

// Characters four places apart are XORed into the same seed byte, so in abcdabcd each letter meets
// itself and cancels to 0.
TEST(KeyForgeGenerate, FortyBitSeedIsTheXorFoldOfThePassphrase) {
  // Both fold to seed 0, so any fault in the fold that keeps order or position shows.
  EXPECT_EQ(generated("abcdabcd", 5), generated("wxyzwxyz", 5));
  // Swapping the last two letters keeps the XOR of all four, so a fold that ignored position would
  // make these keys equal.
  EXPECT_NE(generated("abcd", 5), generated("abdc", 5));
}

// The first 13 bytes of MD5 over the passphrase repeated to 64 bytes, from Python's hashlib; the
// generator writes them four times. The cases cover a one-byte passphrase, one that does not divide
// 64, one that does, and one longer than the 64 bytes taken.
TEST(KeyForgeGenerate, HundredFourBitKeyIsMd5OfThePassphraseRepeatedTo64Bytes) {
  struct Case {
    std::string passphrase;
    const char* keyHex;
  };
  // 64 = 9 * 7 + 1, so seven77 is taken nine times and then only its first letter. The
  // sixteen-character passphrase fits exactly four times, and of the 80 letters the last 16 are
  // unused.
  const Case cases[] = {
      {"k", "A18CC771B8188FF945D0DD7757"},
      {"seven77", "094C6D5EC4C1050E992DB3DB23"},
      {"exactly-sixteen!", "DC01D043B6C6026F31EFC06B23"},
      {std::string(80, 'q'), "40BFC24C764552CB38083A6285"},
  };
  for (const Case& c : cases) {
    const std::string key = c.keyHex;
    EXPECT_EQ(generated(c.passphrase, 13), key + key + key + key) << c.passphrase;
  }
}

TEST(KeyForgeGenerate, RefusesEmptyPassphraseAndOtherLengths) {
  Text keys{};
  // A leftover character in the buffer shows that a refusal clears the output and does not merely
  // leave it alone.
  keys[0] = 'x';
  EXPECT_EQ(Wep_GenWepKeys("", 5, keys.data()), 0);
  EXPECT_STREQ(keys.data(), "");
  EXPECT_EQ(Wep_GenWepKeys("secret", 16, keys.data()), 0);
  EXPECT_EQ(Wep_GenWepKeys("secret", 0, keys.data()), 0);
  EXPECT_EQ(Wep_GenWepKeys(nullptr, 5, keys.data()), 0);
  EXPECT_EQ(Wep_GenWepKeys("secret", 5, nullptr), 0);
}

// Holds the MAC text and identity that encrypt and decrypt share. identity is not const because
// one test flips a bit in it, and both helpers must then see the changed bytes.
class KeyForgeText : public ::testing::Test {
 protected:
  static constexpr const char* kMac = "00A0F8123456";
  std::array<uint8_t, KEYFORGE_IDENTITY_BYTES> identity{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

  // With stamp 0 the input is key digits, or a passphrase when generatedFlag is 1; with stamp 1 it
  // is a stamp, which carries no keys. No key length is passed here; it is given on opening.
  std::string encrypt(const std::string& input, int32_t stamp, int32_t generatedFlag) {
    Text out{};
    EXPECT_EQ(Wep_Encrypt(kMac, identity.data(), input.c_str(), out.data(), stamp, generatedFlag),
              1)
        << input;
    return out.data();
  }

  struct Opened {
    int32_t result;
    std::string keysHex;
    std::string keyText;
  };

  Opened decrypt(const std::string& stored, int32_t keyLengthBytes, int32_t generatedFlag,
                 const char* mac = kMac) {
    Text keys{};
    Text keyText{};
    // Both buffers start full of x with no terminator, so output the library never touched comes
    // back as a long string and cannot pass for empty. strnlen keeps the read inside the buffer in
    // that case.
    keys.fill('x');
    keyText.fill('x');
    const int32_t result = Wep_Decrypt(mac, identity.data(), stored.c_str(), keys.data(),
                                       keyText.data(), keyLengthBytes, generatedFlag);
    return {result, std::string(keys.data(), strnlen(keys.data(), keys.size())),
            std::string(keyText.data(), strnlen(keyText.data(), keyText.size()))};
  }
};

TEST_F(KeyForgeText, GivenKeysReadBackUpperCase) {
  struct Case {
    std::string keysHex;
    int32_t keyLengthBytes;
  };
  // 40 digits make four 5-byte keys and 104 make four 13-byte keys. Both inputs hold some
  // lower-case digits, so the upper-case result needs a real conversion.
  const std::vector<Case> cases = {
      {"0102030405A1B2C3D4E5deadbeef00FFFFFFFFFF", 5},
      {"00112233445566778899AABBCC0D0E0F101112131415161718"
       "19202122232425262728292a2b2c2d2e2f30313233343536373839",
       13},
  };
  for (const Case& c : cases) {
    const std::string stored = encrypt(c.keysHex, 0, 0);
    ASSERT_FALSE(stored.empty());
    EXPECT_NE(stored[0], 'l');
    const Opened opened = decrypt(stored, c.keyLengthBytes, 0);
    EXPECT_EQ(opened.result, 1);
    std::string upper = c.keysHex;
    // toupper is undefined for negative values other than EOF, and char may be signed, hence the
    // cast.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(opened.keysHex, upper);
    EXPECT_EQ(opened.keyText, "");
  }
}

TEST_F(KeyForgeText, GeneratedKeysReadBackWithTheirPassphrase) {
  for (const int32_t keyLengthBytes : {5, 13}) {
    // The same passphrase is sealed the same way in both rounds; only the length given on opening
    // decides whether 5-byte or 13-byte keys come back.
    const std::string stored = encrypt("correct horse", 0, 1);
    const Opened opened = decrypt(stored, keyLengthBytes, 1);
    EXPECT_EQ(opened.result, 1);
    EXPECT_EQ(opened.keyText, "correct horse");
    EXPECT_EQ(opened.keysHex, generated("correct horse", keyLengthBytes));
  }
}

TEST_F(KeyForgeText, GeneratedStampStartsWithLAndPlainStampDoesNot) {
  // The leading l follows the generated flag, not the content: the same stamp text gets it in one
  // call and not in the other.
  EXPECT_EQ(encrypt("12304599", 1, 1)[0], 'l');
  EXPECT_NE(encrypt("12304599", 1, 0)[0], 'l');
}

TEST_F(KeyForgeText, SealingTheSameKeysTwiceGivesDifferentTexts) {
  const std::string keys = "0102030405060708090A0B0C0D0E0F1011121314";
  // Input, MAC and identity are the same in both calls, so something else varies per call.
  // Comparing stored texts therefore cannot tell whether two sets of keys are equal.
  EXPECT_NE(encrypt(keys, 0, 0), encrypt(keys, 0, 0));
}

TEST_F(KeyForgeText, OtherCardChangedTextOrWrongKindGiveNoKeys) {
  const std::string keys = "0102030405060708090A0B0C0D0E0F1011121314";
  const std::string stored = encrypt(keys, 0, 0);
  // Shows first that the untouched text opens, so the refusals of its altered copies below come
  // from the alteration.
  ASSERT_EQ(decrypt(stored, 5, 0).result, 1);

  EXPECT_EQ(decrypt(stored, 5, 0, "00A0F8123457").result, 0);
  identity[11] ^= 0x01;
  EXPECT_EQ(decrypt(stored, 5, 0).result, 0);
  // The second XOR with the same bit restores the identity for the cases that follow.
  identity[11] ^= 0x01;

  std::string tampered = stored;
  // Picks a letter that differs from the one already there, since writing A over A would change
  // nothing.
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
  std::string kindChanged = stored;
  // The text now claims to be generated and is opened below with flag 1 to match, so the refusal
  // cannot come from the letter and flag disagreeing.
  kindChanged[0] = 'l';
  std::string withSpace = stored;
  withSpace.insert(5, " ");
  const std::vector<Opened> refused = {
      decrypt(tampered, 5, 0),
      decrypt(kindChanged, 5, 1),
      decrypt(withSpace, 5, 0),
      decrypt(stored, 13, 0),                    // four 5-byte keys are not four 13-byte keys
      decrypt(stored, 5, 1),                     // given keys are not a passphrase
      decrypt(encrypt("pass", 0, 1), 5, 0),      // nor a passphrase given keys
      decrypt(encrypt("12304599", 1, 0), 5, 0),  // a stamp carries no keys
      decrypt(stored, 7, 0),
      decrypt("", 5, 0),
  };
  for (const Opened& opened : refused) {
    EXPECT_EQ(opened.result, 0);
    EXPECT_EQ(opened.keysHex, "");
    EXPECT_EQ(opened.keyText, "");
  }
}

TEST_F(KeyForgeText, RefusesBadMacTextAndBadKeyHex) {
  Text out{};
  const std::vector<std::pair<const char*, const char*>> refused = {
      {"00a0f8123456", "0102030405"},  // MAC text must be upper case
      {"00A0F812345", "0102030405"},   // and exactly 12 digits
      {kMac, "0102030405G"},           // odd count
      {kMac, "01020304ZZ"},            // not hexadecimal
  };
  for (const auto& [mac, input] : refused) {
    // Set again before each call, so that empty text afterwards is the work of this call and not
    // left from the case before.
    out[0] = 'x';
    EXPECT_EQ(Wep_Encrypt(mac, identity.data(), input, out.data(), 0, 0), 0) << mac << input;
    EXPECT_STREQ(out.data(), "") << mac << input;
  }
  EXPECT_EQ(Wep_Encrypt(kMac, identity.data(), "", out.data(), 0, 1), 0);  // empty passphrase
  EXPECT_EQ(Wep_Encrypt(kMac, nullptr, "0102030405", out.data(), 0, 0), 0);
}

TEST_F(KeyForgeText, ThirteenByteKeysLeaveRoomAfterA128CharacterPathIn260Bytes) {
  const std::string stored = encrypt(std::string(104, 'C'), 0, 0);
  // The sealed text may take at most 131 characters: 131 + 128 = 259, which leaves the last of the
  // 260 bytes for the terminator.
  EXPECT_LE(stored.size() + 128, 259u);
}

TEST_F(KeyForgeText, NeverWritesPastTheTextBuffer) {
  constexpr char kCanary = 0x5A;
  std::array<char, KEYFORGE_TEXT_BYTES + 64> out{};

  // 161 characters are accepted and 162 refused, so both sides of the limit are tested; the
  // accepted one must also read back whole.
  const std::string longest(161, 'p');
  out.fill(kCanary);
  ASSERT_EQ(Wep_Encrypt(kMac, identity.data(), longest.c_str(), out.data(), 0, 1), 1);
  EXPECT_LT(strnlen(out.data(), KEYFORGE_TEXT_BYTES), std::size_t{KEYFORGE_TEXT_BYTES});
  EXPECT_EQ(decrypt(out.data(), 13, 1).keyText, longest);

  const std::string tooLong(162, 'p');
  out.fill(kCanary);
  EXPECT_EQ(Wep_Encrypt(kMac, identity.data(), tooLong.c_str(), out.data(), 0, 1), 0);
  EXPECT_EQ(out[0], '\0');
  // A refused call may write the terminator at out[0] and nothing more; any later byte that lost
  // the canary fails.
  for (std::size_t i = 1; i < out.size(); ++i) ASSERT_EQ(out[i], kCanary) << i;

  // The only terminator lies beyond KEYFORGE_TEXT_BYTES characters. Such input must be refused
  // both as text to seal and as stored text to open.
  std::array<char, KEYFORGE_TEXT_BYTES + 8> unterminated{};
  unterminated.fill('A');
  unterminated.back() = '\0';
  EXPECT_EQ(Wep_Encrypt(kMac, identity.data(), unterminated.data(), out.data(), 1, 0), 0);
  EXPECT_EQ(decrypt(unterminated.data(), 5, 0).result, 0);
}

}  // namespace
