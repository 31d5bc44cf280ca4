#include "showcast/stream/projector_library.h"

#include <dlfcn.h>

#include <utility>

namespace showcast::stream {

ProjectorLibrary::~ProjectorLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::string ProjectorLibrary::Load(const std::string& file) {
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) return "Load library " + file + " fail ! ";
  initialize_ = reinterpret_cast<InitializeFn>(dlsym(handle_, "Initialize"));
  getScreenPixel_ = reinterpret_cast<GetScreenPixelFn>(dlsym(handle_, "GetScreenPixel"));
  close_ = reinterpret_cast<CloseFn>(dlsym(handle_, "Close"));
  initializeScreen_ = reinterpret_cast<InitializeScreenFn>(dlsym(handle_, "InitializeScreen"));
  if (initialize_ == nullptr || getScreenPixel_ == nullptr || close_ == nullptr) {
    return "Load library " + file + " fail ! ";
  }
  return {};
}

int ProjectorLibrary::GetScreenPixel(int fullHeight, int left, int top, int right, int bottom,
                                     std::uint32_t* length, std::uint8_t* out, int incremental) {
  // On this result CaptureStep calls Close and Initialize, which also tolerate unbound entries.
  if (getScreenPixel_ == nullptr) return kCaptureFailed;
  return getScreenPixel_(fullHeight, left, top, right, bottom, length, out, incremental);
}

int ProjectorLibrary::Initialize() {
  if (screenName_.empty()) return initialize_ != nullptr ? initialize_() : kCaptureFailed;
  // A library that cannot be told the screen would capture another one.
  return initializeScreen_ != nullptr ? initializeScreen_(screenName_.c_str()) : kCaptureFailed;
}

void ProjectorLibrary::Close() {
  if (close_ != nullptr) close_();
}

}  // namespace showcast::stream
