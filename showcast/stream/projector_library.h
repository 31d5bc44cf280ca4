// The capture library, loaded by file name with its entries bound by name, as the pipeline's
// capture port.
#pragma once

#include <cstdint>
#include <string>

#include "showcast/stream/pipeline.h"

namespace showcast::stream {

inline constexpr const char* kProjectorLibraryFile = "libProjector.so";

class ProjectorLibrary final : public CapturePort {
 public:
  ProjectorLibrary() = default;
  ~ProjectorLibrary() override;
  ProjectorLibrary(const ProjectorLibrary&) = delete;
  ProjectorLibrary& operator=(const ProjectorLibrary&) = delete;

  // Loads the library and binds its four entries; the message to show when it cannot, else "".
  std::string Load(const std::string& file = kProjectorLibraryFile);
  // Has every Initialize open `screenName` instead of the screen the environment names, for a
  // program whose user names the screen; the library must then offer InitializeScreen.
  void CaptureScreen(std::string screenName) { screenName_ = std::move(screenName); }

  int GetScreenPixel(int fullHeight, int left, int top, int right, int bottom,
                     std::uint32_t* length, std::uint8_t* out, int incremental) override;
  int Initialize() override;
  void Close() override;

 private:
  using InitializeFn = int (*)();
  using InitializeScreenFn = int (*)(const char*);
  using GetScreenPixelFn = int (*)(int, int, int, int, int, std::uint32_t*, std::uint8_t*, int);
  using CloseFn = void (*)();

  void* handle_ = nullptr;
  InitializeFn initialize_ = nullptr;
  InitializeScreenFn initializeScreen_ = nullptr;
  GetScreenPixelFn getScreenPixel_ = nullptr;
  CloseFn close_ = nullptr;
  std::string screenName_;
};

}  // namespace showcast::stream
