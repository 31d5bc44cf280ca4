// Test helper: entries of a library loaded by file name, bound by their exported names, as the
// program binds them; a missing entry is a test failure that names it.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace showcast::testing {

template <typename Fn>
void BindEntry(void* library, const char* name, Fn& entry) {
  entry = reinterpret_cast<Fn>(::dlsym(library, name));
  ASSERT_NE(entry, nullptr) << name << " is not exported";
}

template <typename Fn>
Fn BoundEntry(void* library, const char* name) {
  Fn entry = nullptr;
  BindEntry(library, name, entry);
  return entry;
}

}  // namespace showcast::testing
