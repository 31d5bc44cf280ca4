// libEchoProbe.so reached as the program reaches it: loaded by file name, entry points by symbol.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>

namespace showcast::echoprobe::testing_lab {

class ProbeLibrary {
 public:
  using PingInitFn = int32_t (*)();
  using StartPingFn = int32_t (*)(const char*);
  using GetFreeIPAddressFn = int32_t (*)(const char*, char*, int32_t);

  ProbeLibrary() : handle_(dlopen(ECHOPROBE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) return;
    pingInit = reinterpret_cast<PingInitFn>(dlsym(handle_, "PingInit"));
    startPing = reinterpret_cast<StartPingFn>(dlsym(handle_, "StartPing"));
    getFreeIPAddress = reinterpret_cast<GetFreeIPAddressFn>(dlsym(handle_, "GetFreeIPAddress"));
  }
  ProbeLibrary(const ProbeLibrary&) = delete;
  ProbeLibrary& operator=(const ProbeLibrary&) = delete;
  ~ProbeLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }

  // True when the file loaded and every entry point was found.
  bool complete() const { return pingInit && startPing && getFreeIPAddress; }
  // Whether the library exports `symbol`.
  bool exports(const std::string& symbol) const {
    return handle_ != nullptr && dlsym(handle_, symbol.c_str()) != nullptr;
  }

  PingInitFn pingInit = nullptr;
  StartPingFn startPing = nullptr;
  GetFreeIPAddressFn getFreeIPAddress = nullptr;

 private:
  void* handle_;
};

}  // namespace showcast::echoprobe::testing_lab
