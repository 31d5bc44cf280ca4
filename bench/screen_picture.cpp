#include "screen_picture.h"

#include <algorithm>
#include <array>
#include <string>

namespace showcast::bench {
namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 14;
constexpr int kBaseline = 11;
constexpr int kCapTop = 2;
constexpr int kXHeightTop = 5;

constexpr Colour kBlack = 0x000000;
constexpr Colour kWhite = 0xFFFFFF;
constexpr Colour kWindowTitle = 0x2B579A;
constexpr Colour kSlideBackground = 0xF4F6FA;
constexpr Colour kHeaderBand = 0x1F3864;
constexpr Colour kAccent = 0xED7D31;
constexpr Colour kBodyText = 0x262626;
constexpr Colour kMutedText = 0x7F7F7F;
constexpr Colour kTaskbar = 0x202020;
constexpr Colour kSelection = 0x3399FF;
constexpr Colour kTooltip = 0xFFFFE1;
constexpr Colour kDialogFace = 0xF0F0F0;
constexpr std::array<Colour, 4> kChartColours = {0x4472C4, 0xED7D31, 0x70AD47, 0xFFC000};

// splitmix64: the standard distributions are not specified bit for bit, this is.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  int Between(int low, int high) {
    const auto span = static_cast<std::uint64_t>(std::int64_t{high} - low + 1);
    return low + static_cast<int>(Next() % span);
  }

 private:
  std::uint64_t state_;
};

// The mask clears the bit each channel receives from its upper neighbour in the shift. The lowest
// bit of each channel is lost too, so white blended with white gives 0xFEFEFE.
Colour Blend(Colour a, Colour b) {
  // Halves each channel before adding so no channel carries into the next.
  return ((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F);
}

// Coverage per cell pixel: 0 background, 1 anti-aliased fringe, 2 ink. The fringe is what makes
// rendered text costly for a run-length coder in the deeper pixel modes.
using Glyph = std::array<std::uint8_t, kCellWidth * kCellHeight>;

std::size_t GlyphIndex(int x, int y) {
  return static_cast<std::size_t>(y) * kCellWidth + static_cast<std::size_t>(x);
}

class Font {
 public:
  Font() {
    Random random(0xF0A7);
    for (int c = 0; c < 128; ++c) {
      const char ch = static_cast<char>(c);
      if (ch == ' ') continue;
      if (ch == ':' || ch == '.' || ch == ',') {
        glyphs_[Index(ch)] = Punctuation(ch);
        continue;
      }
      const bool lower = ch >= 'a' && ch <= 'z';
      const bool descender = ch == 'g' || ch == 'j' || ch == 'p' || ch == 'q' || ch == 'y';
      const bool ascender =
          ch == 'b' || ch == 'd' || ch == 'f' || ch == 'h' || ch == 'k' || ch == 'l' || ch == 't';
      glyphs_[Index(ch)] = Strokes(random, lower && !ascender ? kXHeightTop : kCapTop, descender);
    }
  }

  const Glyph& Of(char ch) const { return glyphs_[Index(ch)]; }

 private:
  // Masking keeps the index in 0 to 127 even where char is signed: byte 0xC1 becomes 0x41 and
  // shows the glyph of 'A'.
  static std::size_t Index(char ch) { return static_cast<std::size_t>(ch) & 0x7F; }

  static void Ink(Glyph& glyph, int x, int y) { glyph[GlyphIndex(x, y)] = 2; }

  static void Vertical(Glyph& glyph, int x, int top, int bottom) {
    for (int y = top; y <= bottom; ++y) Ink(glyph, x, y);
  }

  static void Horizontal(Glyph& glyph, int y, int left, int right) {
    for (int x = left; x <= right; ++x) Ink(glyph, x, y);
  }

  static void AddFringe(Glyph& glyph) {
    Glyph fringed = glyph;
    for (int y = 0; y < kCellHeight; ++y) {
      for (int x = 0; x < kCellWidth; ++x) {
        const std::size_t at = GlyphIndex(x, y);
        if (glyph[at] != 0) continue;
        const bool left = x > 0 && glyph[at - 1] == 2;
        const bool right = x + 1 < kCellWidth && glyph[at + 1] == 2;
        if (left || right) fringed[at] = 1;
      }
    }
    glyph = fringed;
  }

  // Two to four strokes from the shapes Latin letters are made of.
  static Glyph Strokes(Random& random, int top, bool descender) {
    Glyph glyph{};
    const int middle = (top + kBaseline) / 2;
    const int strokes = random.Between(2, 4);
    for (int s = 0; s < strokes; ++s) {
      switch (random.Between(0, 7)) {
        case 0:
          Vertical(glyph, 1, top, kBaseline);
          break;
        case 1:
          Vertical(glyph, 5, top, kBaseline);
          break;
        case 2:
          Vertical(glyph, 3, top, kBaseline);
          break;
        case 3:
          Horizontal(glyph, top, 1, 5);
          break;
        case 4:
          Horizontal(glyph, middle, 1, 5);
          break;
        case 5:
          Horizontal(glyph, kBaseline, 1, 5);
          break;
        case 6:
          for (int y = top; y <= kBaseline; ++y) {
            // A diagonal from lower left to upper right. With top 2 and baseline 11, y 11 gives x
            // 1, y 6 gives 1 + 20 / 9 = 3, and y 2 gives x 5.
            Ink(glyph, 1 + (kBaseline - y) * 4 / (kBaseline - top), y);
          }
          break;
        default:
          Horizontal(glyph, middle, 2, 4);
          Horizontal(glyph, kBaseline, 2, 4);
          Vertical(glyph, 1, middle + 1, kBaseline - 1);
          Vertical(glyph, 5, middle + 1, kBaseline - 1);
          break;
      }
    }
    // The tail must be in place before AddFringe, which sees only the ink drawn so far.
    if (descender) Vertical(glyph, 5, kBaseline, kCellHeight - 1);
    AddFringe(glyph);
    return glyph;
  }

  static Glyph Punctuation(char ch) {
    Glyph glyph{};
    if (ch == ':') {
      Horizontal(glyph, 5, 3, 4);
      Horizontal(glyph, 10, 3, 4);
    } else {
      Horizontal(glyph, kBaseline, 3, 4);
      if (ch == ',') Ink(glyph, 3, kBaseline + 1);
    }
    AddFringe(glyph);
    return glyph;
  }

  std::array<Glyph, 128> glyphs_{};
};

const Font& TheFont() {
  static const Font font;
  return font;
}

// Adds whole words of 2 to 9 letters until the target length is reached, so the result can pass
// maxChars: a text one short of its target may still gain a space and nine letters, ending nine
// over. BarChart and TableGrid therefore cut it with substr. Only the first letter of the text is
// a capital.
std::string Words(Random& random, int minChars, int maxChars) {
  const int target = random.Between(minChars, maxChars);
  std::string text;
  while (static_cast<int>(text.size()) < target) {
    if (!text.empty()) text += ' ';
    const int length = random.Between(2, 9);
    for (int i = 0; i < length; ++i) {
      const char first = text.empty() && i == 0 ? 'A' : 'a';
      text += static_cast<char>(first + random.Between(0, 25));
    }
  }
  return text;
}

struct TextLine {
  int x = 0;
  int y = 0;
  std::string text;
};

// Where the change scenes act on a slide.
struct SlideLayout {
  std::vector<TextLine> bullets;
  int pointerX = 0;
  int pointerY = 0;
};

void TaskbarAndClock(Canvas& canvas, std::string_view clock) {
  canvas.Fill({0, 728, kScreenWidth, kScreenHeight}, kTaskbar);
  // A generator of its own with a constant seed gives the same icon letters on each call, so
  // repainting the bar with another clock text changes nothing but the clock.
  Random random(0x1C0);
  for (int i = 0; i < 8; ++i) {
    const int left = 12 + i * 40;
    const Colour colour = kChartColours[static_cast<std::size_t>(i) % kChartColours.size()];
    canvas.Fill({left, 736, left + 24, 760}, colour);
    canvas.Outline({left + 4, 740, left + 20, 756}, kWhite);
    canvas.Text(left + 8, 741, std::string(1, static_cast<char>('A' + random.Between(0, 25))),
                kWhite);
  }
  canvas.Fill({960, 738, 1010, 756}, kTaskbar);
  canvas.Text(968, 741, clock, kWhite);
}

void BarChart(Canvas& canvas, Random& random) {
  const Rect area{640, 380, 980, 680};
  canvas.Fill(area, kWhite);
  canvas.Outline(area, 0xBFBFBF);
  canvas.Fill({area.left + 40, area.bottom - 40, area.right - 20, area.bottom - 39}, kBodyText);
  canvas.Fill({area.left + 40, area.top + 20, area.left + 41, area.bottom - 40}, kBodyText);
  for (int bar = 0; bar < 6; ++bar) {
    const int left = area.left + 56 + bar * 46;
    const int height = random.Between(40, 220);
    canvas.Fill({left, area.bottom - 40 - height, left + 30, area.bottom - 40},
                kChartColours[static_cast<std::size_t>(bar) % kChartColours.size()]);
    canvas.Text(left + 3, area.bottom - 32, Words(random, 2, 3).substr(0, 3), kBodyText);
  }
}

void TableGrid(Canvas& canvas, Random& random) {
  const Rect area{620, 360, 980, 660};
  canvas.Fill(area, kWhite);
  canvas.Fill({area.left, area.top, area.right, area.top + 30}, kChartColours[0]);
  for (int row = 0; row < 10; ++row) {
    const int top = area.top + row * 30;
    if (row > 0 && row % 2 == 0) canvas.Fill({area.left, top, area.right, top + 30}, 0xDEEAF6);
    for (int column = 0; column < 3; ++column) {
      const int left = area.left + column * 120;
      // Twelve characters take 96 pixels and, with the 8-pixel margin, fit the 120-pixel column.
      canvas.Text(left + 8, top + 8, Words(random, 4, 10).substr(0, 12),
                  row == 0 ? kWhite : kBodyText);
    }
  }
  for (int column = 1; column < 3; ++column) {
    const int x = area.left + column * 120;
    canvas.Fill({x, area.top, x + 1, area.bottom}, 0xBFBFBF);
  }
  canvas.Outline(area, 0x8EA9DB);
}

// One slide of a deck: every slide shares window, header band, footer and taskbar, and differs
// in title, bullets and figure.
Canvas Slide(int number, SlideLayout& layout) {
  // The seed follows from the number, so a slide can be redrawn alone with the same result. Title,
  // line count, bullets and figure then draw from this generator in that order.
  Random random(0x51DE0000u + static_cast<std::uint64_t>(number));
  Canvas canvas;
  canvas.Fill({0, 0, kScreenWidth, 24}, kWindowTitle);
  canvas.Text(8, 5, "Quarterly review.pptx - Slide Show", kWhite);
  for (int i = 0; i < 3; ++i) {
    const int left = kScreenWidth - 100 + i * 32;
    canvas.Outline({left, 6, left + 12, 18}, kWhite);
  }
  canvas.Fill({0, 24, kScreenWidth, 728}, kSlideBackground);
  canvas.Fill({0, 24, kScreenWidth, 112}, kHeaderBand);
  canvas.Text(60, 46, Words(random, 14, 24), kWhite, 3);
  canvas.Fill({60, 124, 964, 127}, kAccent);

  layout.bullets.clear();
  // At least 14 bullets, which SmallEdits relies on when it takes the third and the last. With 18
  // the last one starts at y 146 + 17 * 24 = 554.
  const int lines = random.Between(14, 18);
  for (int line = 0; line < lines; ++line) {
    const int y = 146 + line * 24;
    const bool indented = line > 0 && random.Between(0, 3) == 0;
    const int x = indented ? 100 : 76;
    canvas.Fill({x - 14, y + 5, x - 8, y + 11}, indented ? kMutedText : kAccent);
    TextLine bullet{x, y, Words(random, 20, 62)};
    canvas.Text(bullet.x, bullet.y, bullet.text, kBodyText);
    layout.bullets.push_back(bullet);
  }
  // The figure goes on after the bullets and covers the end of long ones: an indented bullet of 71
  // characters would reach x 668, while the chart begins at 640 and the table at 620.
  if (number % 2 == 1) {
    BarChart(canvas, random);
  } else {
    TableGrid(canvas, random);
  }
  canvas.Fill({60, 700, 964, 701}, 0xBFBFBF);
  canvas.Text(60, 706, "Showcase quarterly deck", kMutedText);
  canvas.Text(900, 706, "Page " + std::to_string(number), kMutedText);
  TaskbarAndClock(canvas, "10:41");
  layout.pointerX = 560;
  layout.pointerY = 300;
  return canvas;
}

int TextWidth(std::string_view text) {
  return static_cast<int>(text.size()) * kCellWidth;
}

// The edits of a presenter annotating a slide between two captures.
void SmallEdits(Canvas& canvas, const SlideLayout& layout) {
  const TextLine& typed = layout.bullets.back();
  const int end = canvas.Text(typed.x + TextWidth(typed.text), typed.y,
                              " and revenue grew nine percent", kBodyText);
  canvas.Fill({end + 1, typed.y, end + 2, typed.y + kCellHeight}, kBlack);

  const TextLine& selected = layout.bullets[2];
  const std::string word = selected.text.substr(0, selected.text.find(' '));
  // The fill wipes out the old dark letters before the white ones are drawn, so their fringe
  // blends with the selection colour instead of the earlier text.
  canvas.Fill({selected.x - 1, selected.y - 1, selected.x + TextWidth(word) + 1,
               selected.y + kCellHeight + 1},
              kSelection);
  canvas.Text(selected.x, selected.y, word, kWhite);

  TaskbarAndClock(canvas, "10:42");

  const Rect tooltip{layout.pointerX + 60, layout.pointerY + 100, layout.pointerX + 300,
                     layout.pointerY + 124};
  canvas.Fill(tooltip, kTooltip);
  canvas.Outline(tooltip, kMutedText);
  canvas.Text(tooltip.left + 6, tooltip.top + 5, "Revenue by quarter, in millions", kBlack);
  // The pointer moves from (560, 300) to (604, 380), which works because MakeScene passes in a
  // canvas with none drawn yet.
  canvas.Pointer(layout.pointerX + 44, layout.pointerY + 80);
}

// A dialog over the middle of the slide, the pointer on its default button.
void OpenDialog(Canvas& canvas) {
  const Rect dialog{320, 260, 700, 470};
  // The shadow goes first, and the face covers all of it but a 4-pixel strip at the right and
  // bottom. The dialog itself takes 380 * 210 = 79,800 of 786,432 pixels, about 10%.
  canvas.Fill({dialog.left + 4, dialog.top + 4, dialog.right + 4, dialog.bottom + 4}, 0x808080);
  canvas.Fill(dialog, kDialogFace);
  canvas.Outline(dialog, 0x707070);
  canvas.Fill({dialog.left + 1, dialog.top + 1, dialog.right - 1, dialog.top + 25}, kWindowTitle);
  canvas.Text(dialog.left + 8, dialog.top + 6, "Save changes", kWhite);
  Random random(0xD1A1);
  for (int line = 0; line < 4; ++line) {
    canvas.Text(dialog.left + 20, dialog.top + 40 + line * 20, Words(random, 30, 42), kBlack);
  }
  const Rect field{dialog.left + 20, dialog.top + 124, dialog.right - 20, dialog.top + 146};
  canvas.Fill(field, kWhite);
  canvas.Outline(field, 0x7A7A7A);
  canvas.Text(field.left + 4, field.top + 4, "Quarterly review final.pptx", kBlack);
  for (int button = 0; button < 2; ++button) {
    const int left = dialog.right - 200 + button * 96;
    const Rect face{left, dialog.bottom - 40, left + 84, dialog.bottom - 14};
    canvas.Fill(face, button == 0 ? 0xE5F1FB : 0xE1E1E1);
    canvas.Outline(face, button == 0 ? 0x0078D7 : 0xADADAD);
    canvas.Text(left + 18, face.top + 6, button == 0 ? "Save" : "Cancel", kBlack);
  }
  // Lands at (540, 442), inside the first button, which spans x 500 to 584 and y 430 to 456.
  canvas.Pointer(dialog.right - 160, dialog.bottom - 28);
}

}  // namespace

Canvas::Canvas() : pixels_(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, kBlack) {}

// Drops points outside the screen silently, so Pointer may hang over an edge.
void Canvas::Set(int x, int y, Colour colour) {
  if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return;
  pixels_[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] = colour;
}

// No bounds check here: Text tests the coordinates before it reads.
Colour Canvas::At(int x, int y) const {
  return pixels_[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
}

void Canvas::Fill(const Rect& rect, Colour colour) {
  for (int y = std::max(rect.top, 0); y < std::min(rect.bottom, kScreenHeight); ++y) {
    for (int x = std::max(rect.left, 0); x < std::min(rect.right, kScreenWidth); ++x) {
      Set(x, y, colour);
    }
  }
}

void Canvas::Outline(const Rect& rect, Colour colour) {
  Fill({rect.left, rect.top, rect.right, rect.top + 1}, colour);
  Fill({rect.left, rect.bottom - 1, rect.right, rect.bottom}, colour);
  Fill({rect.left, rect.top, rect.left + 1, rect.bottom}, colour);
  Fill({rect.right - 1, rect.top, rect.right, rect.bottom}, colour);
}

int Canvas::Text(int x, int y, std::string_view text, Colour ink, int scale) {
  for (const char ch : text) {
    if (ch != ' ') {
      const Glyph& glyph = TheFont().Of(ch);
      for (int gy = 0; gy < kCellHeight; ++gy) {
        for (int gx = 0; gx < kCellWidth; ++gx) {
          const std::uint8_t coverage = glyph[GlyphIndex(gx, gy)];
          if (coverage == 0) continue;
          for (int sy = 0; sy < scale; ++sy) {
            for (int sx = 0; sx < scale; ++sx) {
              const int px = x + gx * scale + sx;
              const int py = y + gy * scale + sy;
              if (px < 0 || py < 0 || px >= kScreenWidth || py >= kScreenHeight) continue;
              Set(px, py, coverage == 2 ? ink : Blend(ink, At(px, py)));
            }
          }
        }
      }
    }
    x += kCellWidth * scale;
  }
  return x;
}

void Canvas::Pointer(int x, int y) {
  // The usual arrow: white body, black outline, a short tail.
  for (int row = 0; row < 16; ++row) {
    // Widens by two columns every three rows: 1 at row 0, 3 at row 3, 11 at row 15, which is drawn
    // all black as the lower edge.
    const int width = 1 + row * 2 / 3;
    for (int column = 0; column < width; ++column) {
      const bool edge = column == 0 || column == width - 1 || row == 15;
      Set(x + column, y + row, edge ? kBlack : kWhite);
    }
  }
  for (int row = 14; row < 20; ++row) {
    Set(x + 4 + (row - 14) / 2, y + row, kBlack);
    Set(x + 5 + (row - 14) / 2, y + row, kWhite);
    Set(x + 6 + (row - 14) / 2, y + row, kBlack);
  }
}

std::size_t Canvas::CountChanged(const Canvas& other) const {
  std::size_t changed = 0;
  // The buffers are equally long, since the constructor fixes the size. The comparison uses the
  // full colour, so a counted pixel can still pack to the same bytes in the two smaller units.
  for (std::size_t i = 0; i < pixels_.size(); ++i) changed += pixels_[i] != other.pixels_[i];
  return changed;
}

std::vector<std::uint8_t> Canvas::Pack(protocol::PixelUnit unit) const {
  // The enum value serves as the number of bytes per pixel and sizes the buffer, so each case has
  // to write exactly that many.
  const auto unitBytes = static_cast<std::size_t>(unit);
  std::vector<std::uint8_t> bytes(pixels_.size() * unitBytes);
  std::uint8_t* out = bytes.data();
  for (const Colour colour : pixels_) {
    const auto r = static_cast<std::uint8_t>(colour >> 16);
    const auto g = static_cast<std::uint8_t>(colour >> 8);
    const auto b = static_cast<std::uint8_t>(colour);
    switch (unit) {
      // Each channel becomes 0 to 5, so the index runs from 0 to 215. For 0xED7D31 the levels are
      // 5, 2 and 1, giving 5 * 36 + 2 * 6 + 1 = 193.
      case protocol::PixelUnit::One:
        *out++ = static_cast<std::uint8_t>(r * 6 / 256 * 36 + g * 6 / 256 * 6 + b * 6 / 256);
        break;
      // Keeps the top 5, 6 and 5 bits. 0xED7D31 gives 29, 31 and 6, packed as 0xEBE6 and written
      // as E6, EB.
      case protocol::PixelUnit::Two: {
        const auto packed =
            static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        *out++ = static_cast<std::uint8_t>(packed);
        *out++ = static_cast<std::uint8_t>(packed >> 8);
        break;
      }
      case protocol::PixelUnit::Three:
        *out++ = b;
        *out++ = g;
        *out++ = r;
        break;
    }
  }
  return bytes;
}

Scene MakeScene(SceneKind kind) {
  SlideLayout layout;
  // Kept without a pointer, because a drawn pointer overwrites the pixels under it and can't be
  // taken off again.
  const Canvas slide = Slide(1, layout);
  Canvas withPointer = slide;
  withPointer.Pointer(layout.pointerX, layout.pointerY);
  Scene scene{withPointer, withPointer};
  switch (kind) {
    case SceneKind::ZeroDelta:
      break;
    case SceneKind::SmallChange:
      // Starts over from the pointer-free slide so that the old pointer disappears and only the
      // moved one shows.
      scene.current = slide;
      SmallEdits(scene.current, layout);
      break;
    case SceneKind::WindowChange:
      scene.current = slide;
      OpenDialog(scene.current);
      break;
    case SceneKind::FullPicture:
      scene.previous = Canvas();
      break;
    case SceneKind::NewSlide: {
      SlideLayout next;
      scene.current = Slide(2, next);
      // The pointer stays where it was on slide 1, so it adds no change of its own.
      scene.current.Pointer(layout.pointerX, layout.pointerY);
      break;
    }
  }
  return scene;
}

}  // namespace showcast::bench
