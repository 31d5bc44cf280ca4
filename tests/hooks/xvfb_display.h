// A private X server for tests that need a real display.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>

namespace showcast::test_display {

class XvfbDisplay {
 public:
  // Starts Xvfb (1024x768, depth 24, no TCP, no reset between clients) on a free display
  // number and waits until it
  // accepts connections; nothing if Xvfb is missing or no server came up in time.
  static std::unique_ptr<XvfbDisplay> Start();
  // Stops the server and waits for it to exit.
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // The display name, such as ":93".
  const std::string& Name() const { return name_; }

 private:
  XvfbDisplay(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}

  pid_t pid_;
  std::string name_;
};

// Whether an Xvfb binary is on the PATH.
bool XvfbInstalled();

}  // namespace showcast::test_display
