// Synthetic 1024x768 screens for the codec benchmarks: slides of flat colour, rows of text-like
// glyphs and boxes, and the small and large redraws a presenter's screen goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "protocol/run_encode.h"

namespace showcast::bench {

inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 768;

using Colour = std::uint32_t;  // 0xRRGGBB

// right and bottom are exclusive.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

class Canvas {
 public:
  // Black, which every pixel unit stores as zero bytes.
  Canvas();

  void Fill(const Rect& rect, Colour colour);
  void Outline(const Rect& rect, Colour colour);
  // Draws text with its top-left cell corner at (x, y), each glyph pixel scale x scale; returns
  // the x just past the last cell. Fringe pixels blend ink with whatever lies beneath.
  int Text(int x, int y, std::string_view text, Colour ink, int scale = 1);
  void Pointer(int x, int y);

  // Pixels whose colour differs from other's.
  std::size_t CountChanged(const Canvas& other) const;
  // Bytes as the capture hands them over: a 6x6x6 palette index, RGB565 little-endian, or
  // blue-green-red.
  std::vector<std::uint8_t> Pack(protocol::PixelUnit unit) const;

 private:
  void Set(int x, int y, Colour colour);
  Colour At(int x, int y) const;

  std::vector<Colour> pixels_;
};

// A previous and a current screen; the encoder sees current XOR previous.
struct Scene {
  Canvas previous;
  Canvas current;
};

enum class SceneKind {
  ZeroDelta,     // nothing moved
  SmallChange,   // a typed word, caret, pointer, clock, selection and tooltip: about 1% of pixels
  WindowChange,  // a dialog opens over the slide: about 10% of pixels
  FullPicture,   // the first picture, against a black reference
  NewSlide,      // the next slide of the same deck replaces the whole slide
};

// Deterministic: the same kind gives the same pixels on every run and machine.
Scene MakeScene(SceneKind kind);

}  // namespace showcast::bench
