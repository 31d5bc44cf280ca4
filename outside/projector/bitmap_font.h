// A 5x7 pixel font with two rows of descenders for printable ASCII, enough to put legible text
// on synthetic slides.
#pragma once

#include <array>
#include <cstdint>

namespace showcast::projector {

inline constexpr int kGlyphWidthPx = 5;
// Capitals fill the top seven rows; g, j, p, q, y and a few marks reach into the last two.
inline constexpr int kGlyphCapHeightPx = 7;
inline constexpr int kGlyphHeightPx = 9;
// One blank column after each glyph keeps neighbouring letters apart.
inline constexpr int kGlyphAdvancePx = kGlyphWidthPx + 1;
inline constexpr char kFirstGlyph = ' ';
inline constexpr char kLastGlyph = '~';

// Rows top first; bit 4 of a row is the leftmost column.
using GlyphRows = std::array<std::uint8_t, kGlyphHeightPx>;

// The glyph of `c`; characters outside ' '..'~' get the glyph of '?'.
const GlyphRows& Glyph(char c);

}  // namespace showcast::projector
