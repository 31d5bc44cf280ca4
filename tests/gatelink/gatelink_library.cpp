/*
 * Loads the library once, on the first GateLink() call, and hands the same bound entries to every
 * later caller.
 */
#include "tests/gatelink/gatelink_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/support/bound_entry.h"

namespace showcast::testing {
namespace {

GateLinkLibrary LoadByName() {
  GateLinkLibrary library{};
  void* handle = ::dlopen(GATELINK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << ::dlerror();
  // The entries are still null here, so callers cannot use them after a failed load.
  if (handle == nullptr) return library;
  BindEntry(handle, "Init_Socket", library.InitSocket);
  BindEntry(handle, "Terminate_Socket", library.TerminateSocket);
  BindEntry(handle, "GetLocalNetStatus", library.GetLocalNetStatus);
  BindEntry(handle, "SetKRVInfo", library.SetKRVInfo);
  return library;
}

}  // namespace

const GateLinkLibrary& GateLink() {
  // The handle is not closed, so the bound pointers stay valid.
  static const GateLinkLibrary library = LoadByName();
  return library;
}

}  // namespace showcast::testing
