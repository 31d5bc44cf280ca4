// Each built card library exports exactly the entry points its callers may bind: every name the
// table lists for it, and none of the names listed only for the others.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "cardlib/wlan_exports.h"

namespace showcast::cardlib {
namespace {

struct BuiltLibrary {
  CardLibrary library;
  const char* path;
};

// One row per card library built; a library's folder adds its row with its path definition.
const BuiltLibrary kBuiltLibraries[] = {
    {CardLibrary::kPrismCard, PRISMCARD_LIBRARY_PATH},
    {CardLibrary::kWzcCard, WZCCARD_LIBRARY_PATH},
    {CardLibrary::kOrinocoCard, ORINOCOCARD_LIBRARY_PATH},
};

TEST(CardLibraryAbiTest, ExportsMatchTheTable) {
  for (const auto& built : kBuiltLibraries) {
    SCOPED_TRACE(built.path);
    void* handle = dlopen(built.path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const auto& row : kWlanExports) {
      const std::string name(row.name);
      EXPECT_EQ(dlsym(handle, name.c_str()) != nullptr, Exports(row, built.library)) << name;
    }
    dlclose(handle);
  }
}

}  // namespace
}  // namespace showcast::cardlib
