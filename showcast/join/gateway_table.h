// The gateways one search has found: fixed-size rows as the gateway list shows them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace showcast::join {

// Display modes a gateway announces, in the order of its reply's support bytes.
enum class DisplayMode : std::uint8_t { Svga800x600 = 0, Xga1024x768 = 1, Sxga1280x1024 = 2 };

inline constexpr std::size_t kAddressFieldBytes = 15;
inline constexpr std::size_t kNameFieldBytes = 33;
inline constexpr std::size_t kMacTextBytes = 12;
inline constexpr std::size_t kDisplayModeCount = 3;

struct GatewayEntry {
  // The reply's 15 address bytes with every newline made a zero, and a terminating zero.
  std::array<char, kAddressFieldBytes + 1> address{};
  std::uint16_t port = 0;
  std::array<char, kNameFieldBytes> name{};
  std::array<std::uint8_t, kDisplayModeCount> modeSupport{};
  std::int32_t passwordRequired = 0;
  std::array<char, kMacTextBytes + 1> macText{};

  // The gateway's IPv4 address as text.
  std::string_view AddressView() const;
  // The gateway's name as text.
  std::string_view NameView() const;
  // The gateway's MAC address as twelve hex characters.
  std::string_view MacView() const;
  // Whether the gateway can show the screen in `mode`.
  bool SupportsMode(DisplayMode mode) const;
  // Whether the gateway asks for a password before a session.
  bool RequiresPassword() const { return passwordRequired != 0; }
};

class GatewayTable {
 public:
  static constexpr std::size_t kCapacity = 16;

  // The rows in the order they were found.
  std::span<const GatewayEntry> Rows() const { return {rows_.data(), count_}; }
  // How many rows are filled.
  std::size_t Count() const { return count_; }
  // Whether a row has the same address field and MAC text as `entry`.
  bool Contains(const GatewayEntry& entry) const;
  // Adds `entry` as the last row; false, and nothing changes, when the table is full.
  bool Append(const GatewayEntry& entry);
  // Zeroes every row and the count.
  void Clear();
  // The row the user has picked.
  std::size_t CurrentIndex() const { return currentIndex_; }
  // Picks row `index` as the user's choice.
  void SetCurrentIndex(std::size_t index) { currentIndex_ = index; }

 private:
  std::array<GatewayEntry, kCapacity> rows_{};
  std::size_t count_ = 0;
  std::size_t currentIndex_ = 0;
};

}  // namespace showcast::join
