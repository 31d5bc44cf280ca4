/*
 * Checks which spellings of a MAC address are accepted and that they all come out as twelve
 * upper-case digits without separators.
 */
#include "platform/mac_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace showcast::platform {
namespace {

TEST(CanonicalMac, MacsAreAcceptedInTheUsualSpellingsOnly) {
  struct Case {
    const char* text;
    std::optional<std::string> mac;
  };
  // Colons or hyphens must stand between every pair and may not be mixed; eleven or thirteen
  // digits fail.
  const Case cases[] = {
      {"00022d112233", "00022D112233"},      {"00:02:2D:11:22:33", "00022D112233"},
      {"00-02-2d-11-22-33", "00022D112233"}, {"00:02-2D:11:22:33", std::nullopt},
      {"00.02.2D.11.22.33", std::nullopt},   {"0002:2D11:2233", std::nullopt},
      {"00022D11223", std::nullopt},         {"00022D1122334", std::nullopt},
      {"00022D11223G", std::nullopt},        {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalMac(c.text), c.mac) << c.text;
}

}  // namespace
}  // namespace showcast::platform
