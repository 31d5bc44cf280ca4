// The texts NetworkManager keeps, read as the client reports them: WEP keys, masks, MACs and the
// security a network's flags or a connection's key management mean.
#include "platform/network_manager/libnm_readings.h"

#include <gtest/gtest.h>

#include "platform/network_manager/join_connection.h"

namespace showcast::nm {
namespace {

// With type KEY or UNKNOWN the length picks the reading: 10 or 26 hex digits, or 5 or 13 plain
// characters. A passphrase type is refused even when the text would fit as a key.
TEST(WepKeyText, HexDigitsOrCharactersAsTheKeyTypeSays) {
  struct Case {
    const char* text;
    NMWepKeyType type;
    std::optional<std::vector<std::uint8_t>> key;
  };
  // "ab:de" has five characters and is kept as it stands. "zz02030405" has the length of a hex key
  // but two characters that aren't digits, so it is neither form. A null text gives no key.
  const Case cases[] = {
      {"0102030405", NM_WEP_KEY_TYPE_KEY, std::vector<std::uint8_t>{1, 2, 3, 4, 5}},
      {"FFfe000102030405060708090a", NM_WEP_KEY_TYPE_UNKNOWN,
       std::vector<std::uint8_t>{0xff, 0xfe, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"ab:de", NM_WEP_KEY_TYPE_KEY, std::vector<std::uint8_t>{'a', 'b', ':', 'd', 'e'}},
      {"thirteen char", NM_WEP_KEY_TYPE_KEY,
       std::vector<std::uint8_t>{'t', 'h', 'i', 'r', 't', 'e', 'e', 'n', ' ', 'c', 'h', 'a', 'r'}},
      {"zz02030405", NM_WEP_KEY_TYPE_KEY, std::nullopt},
      {"0102", NM_WEP_KEY_TYPE_KEY, std::nullopt},
      {"abcde", NM_WEP_KEY_TYPE_PASSPHRASE, std::nullopt},
      {nullptr, NM_WEP_KEY_TYPE_KEY, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeWepKey(c.text, c.type), c.key) << (c.text != nullptr ? c.text : "null");
  }
}

TEST(MaskText, PrefixesAndContiguousMasksOnly) {
  const std::pair<std::uint32_t, const char*> pairs[] = {
      {0, "0.0.0.0"}, {8, "255.0.0.0"}, {20, "255.255.240.0"}, {32, "255.255.255.255"}};
  // Each pair is checked both ways. Prefix 20 is two full parts and four bits of the third,
  // 11110000 or 240.
  for (const auto& [prefix, mask] : pairs) {
    EXPECT_EQ(PrefixToMask(prefix), mask);
    EXPECT_EQ(MaskToPrefix(mask), prefix);
  }
  // Gaps in the one bits, leading zero bits, three parts and texts that are no address all give
  // nullopt.
  for (const char* bad : {"255.0.255.0", "0.255.255.255", "255.255.255", "mask", ""}) {
    EXPECT_FALSE(MaskToPrefix(bad).has_value()) << bad;
  }
}

TEST(Security, WpaFlagsOutrankPrivacyAndKeyManagementNamesWep) {
  EXPECT_EQ(
      SecurityOfAccessPoint(NM_802_11_AP_FLAGS_NONE, NM_802_11_AP_SEC_NONE, NM_802_11_AP_SEC_NONE),
      Security::kOpen);
  EXPECT_EQ(SecurityOfAccessPoint(NM_802_11_AP_FLAGS_PRIVACY, NM_802_11_AP_SEC_NONE,
                                  NM_802_11_AP_SEC_NONE),
            Security::kWep);
  EXPECT_EQ(SecurityOfAccessPoint(NM_802_11_AP_FLAGS_PRIVACY, NM_802_11_AP_SEC_KEY_MGMT_PSK,
                                  NM_802_11_AP_SEC_NONE),
            Security::kWpa);
  // Security flags in the last argument alone are enough, even without the privacy flag.
  EXPECT_EQ(SecurityOfAccessPoint(NM_802_11_AP_FLAGS_NONE, NM_802_11_AP_SEC_NONE,
                                  NM_802_11_AP_SEC_KEY_MGMT_802_1X),
            Security::kWpa);
  EXPECT_EQ(SecurityOfKeyManagement(nullptr), Security::kOpen);
  // "none" is a setting that is present and means WEP. Only a missing one, the null above, means
  // open.
  EXPECT_EQ(SecurityOfKeyManagement("none"), Security::kWep);
  for (const char* wpa : {"wpa-psk", "sae", "wpa-eap", "ieee8021x", "owe"}) {
    EXPECT_EQ(SecurityOfKeyManagement(wpa), Security::kWpa) << wpa;
  }
}

TEST(MacText, ColonSeparatedPairs) {
  EXPECT_EQ(ParseMac("02:00:0a:BC:ff:01"), (MacBytes{0x02, 0x00, 0x0a, 0xbc, 0xff, 0x01}));
  // Five pairs are refused, not filled up with a zero.
  EXPECT_FALSE(ParseMac("02:00:0a:BC:ff").has_value());
  EXPECT_FALSE(ParseMac(nullptr).has_value());
}

TEST(JoinConnection, NamesTheProgramAndThePrintableSsid) {
  EXPECT_EQ(JoinConnectionId("KRV20"), "Showcast KRV20");
  // The length of 4 keeps the zero byte in the string. It and the line break each become one
  // question mark.
  EXPECT_EQ(JoinConnectionId(std::string("a\0b\n", 4)), "Showcast a?b?");
}

}  // namespace
}  // namespace showcast::nm
