#include "wzccard/key_cipher.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace showcast::wzccard {
namespace {

using Block = std::array<uint8_t, kBlowfishBlockBytes>;

std::vector<uint8_t> hexBytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

Block blockOf(const std::string& hex) {
  const std::vector<uint8_t> bytes = hexBytes(hex);
  Block block{};
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return block;
}

// The same block with the bytes of each 32-bit word reversed.
Block swapped(Block block) {
  std::reverse(block.begin(), block.begin() + 4);
  std::reverse(block.begin() + 4, block.end());
  return block;
}

struct BlowfishVector {
  const char* keyHex;
  const char* plainHex;
  const char* cipherHex;
};

// Eric Young's published Blowfish ECB vectors, big-endian words as the cipher's definition.
const std::vector<BlowfishVector> kPublishedVectors = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1", "FEDCBA9876543210", "E91D21C1D961A6D6"},
};

// Reading both words little-endian is the published cipher with every word's bytes reversed
// on the way in and out; the vectors above carry over to that order by the same reversal.
TEST(BlowfishLe, MatchesPublishedVectorsInLittleEndianWordOrder) {
  for (const BlowfishVector& v : kPublishedVectors) {
    const std::optional<BlowfishLe> cipher = BlowfishLe::withKey(hexBytes(v.keyHex));
    ASSERT_TRUE(cipher.has_value()) << v.keyHex;
    const Block plainLe = swapped(blockOf(v.plainHex));
    const Block cipherLe = swapped(blockOf(v.cipherHex));

    Block block = plainLe;
    cipher->encipherBlock(block);
    EXPECT_EQ(block, cipherLe) << v.keyHex << " / " << v.plainHex;
    cipher->decipherBlock(block);
    EXPECT_EQ(block, plainLe) << v.keyHex << " / " << v.plainHex;
  }
}

TEST(BlowfishLe, WordOrderIsLittleEndianNotBigEndian) {
  // Key FEDCBA9876543210: block bytes 01 23 45 67 89 AB CD EF read as words 0x67452301 and
  // 0xEFCDAB89, so the published result for those words, 0ACEAB0F C6A0A28D before reversal,
  // must not come out for the block taken big-endian.
  const std::optional<BlowfishLe> cipher = BlowfishLe::withKey(hexBytes("FEDCBA9876543210"));
  ASSERT_TRUE(cipher.has_value());
  Block block = blockOf("0123456789ABCDEF");
  cipher->encipherBlock(block);
  EXPECT_NE(block, blockOf("0ACEAB0FC6A0A28D"));
  block = blockOf("67452301EFCDAB89");
  cipher->encipherBlock(block);
  EXPECT_EQ(block, blockOf("0FABCE0A8DA2A0C6"));
}

TEST(BlowfishLe, KeyBytesBeyondTheScheduleDoNotMatterAndEmptyKeyIsRefused) {
  std::vector<uint8_t> key72(72);
  for (std::size_t i = 0; i < key72.size(); ++i) key72[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<uint8_t> key100 = key72;
  key100.resize(100, 0xAB);
  Block a = blockOf("0011223344556677");
  Block b = a;
  BlowfishLe::withKey(key72)->encipherBlock(a);
  BlowfishLe::withKey(key100)->encipherBlock(b);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(BlowfishLe::withKey({}).has_value());
}

class StoredKey : public ::testing::Test {
 protected:
  const std::string cipherKey{kDefaultCardCfgId};

  static std::vector<uint8_t> keyOf(std::size_t lengthBytes) {
    std::vector<uint8_t> key(lengthBytes);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0xA5 ^ (i * 29));
    return key;
  }
};

TEST_F(StoredKey, KeysOfEachLengthReadBackFromUpperCaseHexOfWholeBlocks) {
  struct Case {
    std::size_t keyLengthBytes;
    std::size_t hexDigits;
  };
  for (const Case c : {Case{5, 16}, Case{13, 32}, Case{16, 32}}) {
    const std::vector<uint8_t> key = keyOf(c.keyLengthBytes);
    const StoredKeyText stored = encipherKey(cipherKey, key);
    ASSERT_EQ(stored.error, KeyCipherError::None);
    EXPECT_EQ(stored.hexText.size(), c.hexDigits);
    EXPECT_EQ(stored.hexText.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    const ReadKeyBytes read = decipherKey(cipherKey, stored.hexText, c.keyLengthBytes);
    EXPECT_EQ(read.error, KeyCipherError::None);
    EXPECT_EQ(read.keyBytes, key);
  }
}

// Stored texts computed outside this library: OpenSSL's Blowfish (through Python's cryptography
// package, checked first against the published vector for key FEDCBA9876543210) on the zero-padded
// key with each 32-bit word's bytes reversed on the way in and out. The 13-byte key puts five key
// bytes and three pad bytes in its second block, so a fault in the padding shows there.
TEST(StoredKeyVectors, StoredTextsMatchIndependentlyComputedOnes) {
  struct Case {
    const char* cipherKey;
    const char* keyHex;
    const char* storedHex;
  };
  const Case cases[] = {
      {"4f81d6e0-3b7a-4c25-9e06-a1b47c58d2f9", "4142434445", "CE5420E7A499A874"},
      {"4f81d6e0-3b7a-4c25-9e06-a1b47c58d2f9", "0102030405060708090A0B0C0D",
       "B57432184CCA6DA8AC42927BEC325BFA"},
      {"4f81d6e0-3b7a-4c25-9e06-a1b47c58d2f9", "00112233445566778899AABBCCDDEEFF",
       "DED22358AEA5E7BC9DDAE05289CAD374"},
      {"site key 7", "4142434445", "D56E91BCB21C5496"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> key = hexBytes(c.keyHex);
    const StoredKeyText stored = encipherKey(c.cipherKey, key);
    EXPECT_EQ(stored.error, KeyCipherError::None) << c.keyHex;
    EXPECT_EQ(stored.hexText, c.storedHex) << c.cipherKey << " / " << c.keyHex;

    const ReadKeyBytes read = decipherKey(c.cipherKey, c.storedHex, key.size());
    EXPECT_EQ(read.error, KeyCipherError::None) << c.storedHex;
    EXPECT_EQ(read.keyBytes, key) << c.cipherKey << " / " << c.storedHex;
  }
}

TEST_F(StoredKey, AnotherCipherKeyDoesNotGiveTheKeyBack) {
  const std::vector<uint8_t> key = keyOf(5);
  const StoredKeyText stored = encipherKey(cipherKey, key);
  const ReadKeyBytes read = decipherKey("another key text", stored.hexText, 5);
  EXPECT_EQ(read.error, KeyCipherError::None);
  EXPECT_NE(read.keyBytes, key);
}

TEST_F(StoredKey, RefusesBadHexTextLengthsAndEmptyCipherKey) {
  const std::string stored = encipherKey(cipherKey, keyOf(13)).hexText;
  std::string lowerCase = stored;
  std::transform(lowerCase.begin(), lowerCase.end(), lowerCase.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  ASSERT_NE(lowerCase, stored);
  const std::vector<std::string> badTexts = {
      lowerCase,
      stored.substr(0, 31),  // half a byte
      stored.substr(0, 30),  // part of a block
      stored.substr(0, 16),  // one block cannot hold 13 bytes
      "0123456789ABCDEG",
      "0123 56789ABCDEF",
      "",
  };
  for (const std::string& text : badTexts) {
    const ReadKeyBytes read = decipherKey(cipherKey, text, 13);
    EXPECT_EQ(read.error, KeyCipherError::BadHexText) << text;
    EXPECT_TRUE(read.keyBytes.empty()) << text;
  }
  EXPECT_EQ(decipherKey(cipherKey, stored, 4).error, KeyCipherError::BadKeyLength);
  EXPECT_EQ(encipherKey(cipherKey, keyOf(8)).error, KeyCipherError::BadKeyLength);
  EXPECT_EQ(encipherKey("", keyOf(5)).error, KeyCipherError::EmptyCipherKey);
  EXPECT_EQ(decipherKey("", stored, 13).error, KeyCipherError::EmptyCipherKey);
}

TEST(CardCfgIdSetting, EnvironmentOverridesTheDefaultUnlessEmpty) {
  ASSERT_EQ(unsetenv(kCardCfgIdVariable), 0);
  EXPECT_EQ(cardCfgIdSetting(), kDefaultCardCfgId);
  ASSERT_EQ(setenv(kCardCfgIdVariable, "", 1), 0);
  EXPECT_EQ(cardCfgIdSetting(), kDefaultCardCfgId);
  ASSERT_EQ(setenv(kCardCfgIdVariable, "site key 7", 1), 0);
  EXPECT_EQ(cardCfgIdSetting(), "site key 7");
  ASSERT_EQ(unsetenv(kCardCfgIdVariable), 0);
}

}  // namespace
}  // namespace showcast::wzccard
