#include "tests/gatelink/gatelink_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace showcast::testing {
namespace {

template <typename Fn>
void Bind(void* handle, Fn& entry, const char* name) {
  entry = reinterpret_cast<Fn>(::dlsym(handle, name));
  ASSERT_NE(entry, nullptr) << name << " is not exported";
}

GateLinkLibrary LoadByName() {
  GateLinkLibrary library{};
  void* handle = ::dlopen(GATELINK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << ::dlerror();
  if (handle == nullptr) return library;
  Bind(handle, library.InitSocket, "Init_Socket");
  Bind(handle, library.TerminateSocket, "Terminate_Socket");
  Bind(handle, library.GetLocalNetStatus, "GetLocalNetStatus");
  return library;
}

}  // namespace

const GateLinkLibrary& GateLink() {
  static const GateLinkLibrary library = LoadByName();
  return library;
}

}  // namespace showcast::testing
