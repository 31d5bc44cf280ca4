// What a card library asks of the program that loaded it: keeping the program's window messages
// flowing while the library waits for the card, and showing a message box. The program offers
// both by exporting the C functions below (an executable built with exported symbols); a host
// without them, such as a test or a command-line tool, gets a plain sleep and a line on stderr.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

extern "C" {
// Delivers the host's pending window messages, returning within `waitMs` milliseconds.
using ShowcastHostPumpFn = void (*)(std::uint32_t waitMs);
// Shows `text` with `caption` and an OK button; returns when the user closed it.
using ShowcastHostMessageBoxFn = void (*)(const char* text, const char* caption);
}

namespace showcast::cardlib {

// The symbol names a host exports.
inline constexpr const char* kHostPumpSymbol = "ShowcastHostPump";
inline constexpr const char* kHostMessageBoxSymbol = "ShowcastHostMessageBox";

// Waits `wait`, keeping the host's messages flowing when the host exports a pump.
void WaitPumping(std::chrono::milliseconds wait);

// Shows a message through the host, or writes "caption: text" to stderr without one.
void ShowHostMessage(std::string_view text, std::string_view caption);

}  // namespace showcast::cardlib
