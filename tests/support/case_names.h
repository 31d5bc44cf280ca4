// Names table-driven cases in test listings by their `name` member, instead of by index or bytes.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace showcast::testing {

struct NameOfCase {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
    return param.param.name;
  }
};
inline constexpr NameOfCase CaseName;

// Prints a case by its name; a test brings it into its cases' namespace with a using-declaration,
// where the test framework's printer finds it.
template <typename Case>
requires requires(const Case& c) {
  std::string_view(c.name);
}
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

}  // namespace showcast::testing
