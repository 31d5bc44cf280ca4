/*
 * Holds the picture set to a fixed list of names and sizes, and looks at the pixels of what gets
 * rendered. The tables of backgrounds, buttons and labels are the shared source: AllPictures joins
 * them with the single pictures, and the size test and the comparison with PictureNames both run
 * over its result. The background tests check that pure yellow fills the area outside a rounded
 * window shape and stays out of it. Other tests compare the states of each button or label, and
 * cover unknown names, repeated loads and icon sizes.
 */
#include "showcast/qt/pictures/pictures.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QSet>
#include <QSize>
#include <QString>
#include <algorithm>
#include <string>
#include <vector>

namespace showcast::app::qt {
namespace {

struct Expected {
  std::string name;
  int width;
  int height;
};

const std::vector<std::string> kBackgrounds = {"135", "269", "184", "224", "225"};

// Buttons with their sizes; HIDE has no disabled picture.
struct ButtonSet {
  // The start of the picture name. One state letter is put after it, so "SEND" with 'U' is the
  // picture SENDU.
  const char* base;
  int width;
  int height;
  const char* states;
};
// APPLY has three states like HIDE. HIDEX and APPLYX are therefore among the names LoadPicture
// must not know.
const std::vector<ButtonSet> kButtons = {
    {"SEND", 70, 26, "UDFX"},   {"STOP", 66, 26, "UDFX"},    {"HIDE", 31, 15, "UDF"},
    {"EXIT", 31, 15, "UDFX"},   {"HOPTION", 52, 17, "UDFX"}, {"LOPTION", 52, 17, "UDFX"},
    {"NEXT", 66, 26, "UDFX"},   {"EXIT1", 66, 26, "UDFX"},   {"EXIT2", 66, 26, "UDFX"},
    {"SEARCH", 66, 26, "UDFX"}, {"REFRESH", 70, 26, "UDFX"}, {"USEADHOC", 66, 26, "UDFX"},
    {"APPLY", 60, 22, "UDF"},
};

// Label pictures in the order normal, hover, second, disabled.
struct LabelSet {
  std::vector<std::string> names;
  int width;
  int height;
};
const std::vector<LabelSet> kLabels = {
    {{"213", "211", "212", "214"}, 68, 30}, {{"217", "215", "216", "218"}, 70, 30},
    {{"228", "229", "226", "227"}, 51, 21}, {{"235", "236", "234", "233"}, 35, 21},
    {{"247", "248", "246", "245"}, 35, 21}, {{"255", "256", "254", "253"}, 112, 21},
};

// A picture added to or taken from the program has to change here too, since the name test wants
// exactly this set.
std::vector<Expected> AllPictures() {
  std::vector<Expected> all;
  auto add = [&](std::string name, int w, int h) { all.push_back({std::move(name), w, h}); };
  for (const auto& name : kBackgrounds) add(name, 580, 435);
  for (const auto& set : kButtons)
    for (const char* s = set.states; *s != '\0'; ++s)
      add(std::string(set.base) + *s, set.width, set.height);
  for (const auto& set : kLabels)
    for (const auto& name : set.names) add(name, set.width, set.height);
  add("231", 219, 71);
  for (const char* lamp : {"271", "272", "273", "274"}) add(lamp, 128, 19);
  for (const char* icon : {"ICON128", "ICON156", "ICON157", "ICON169", "BUSYNOTEICON"})
    add(icon, 32, 32);
  for (const char* note : {"BUSYNOTE129", "BUSYNOTE130", "BUSYNOTE131", "BUSYNOTE132"})
    add(note, 280, 80);
  return all;
}

// The fixed pixel format lets pictures be compared and their alpha read the same way, whatever
// format the pixmap had. An unknown name ends up as a null image.
QImage Image(const std::string& name) {
  return LoadPicture(QString::fromStdString(name)).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool HasVisiblePixel(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) return true;
  return false;
}

class EveryPicture : public ::testing::TestWithParam<Expected> {};

TEST_P(EveryPicture, RendersAtItsOwnSizeWithSomethingDrawn) {
  const Expected& expected = GetParam();
  const QImage image = Image(expected.name);
  ASSERT_FALSE(image.isNull()) << expected.name;
  EXPECT_EQ(image.size(), QSize(expected.width, expected.height)) << expected.name;
  EXPECT_TRUE(HasVisiblePixel(image)) << expected.name << " is fully transparent";
}

INSTANTIATE_TEST_SUITE_P(Art, EveryPicture, ::testing::ValuesIn(AllPictures()),
                         [](const ::testing::TestParamInfo<Expected>& param_info) {
                           return "p" + param_info.param.name;
                         });

TEST(PictureNames, AreExactlyThePicturesTheProgramUses) {
  // Sets leave order out of the comparison, and the two differences below name the pictures that
  // are too many and those missing.
  QSet<QString> expected;
  for (const Expected& picture : AllPictures())
    expected.insert(QString::fromStdString(picture.name));
  const QStringList names = PictureNames();
  const QSet<QString> actual(names.begin(), names.end());
  EXPECT_EQ(actual - expected, QSet<QString>()) << "pictures nobody asks for";
  EXPECT_EQ(expected - actual, QSet<QString>()) << "pictures missing";
}

TEST(LoadPicture, UnknownNamesGiveANullPixmap) {
  // Names must match exactly: a wrong state letter, a file suffix, a path, lower case or a leading
  // space finds nothing.
  for (const char* name :
       {"", "NOPE", "HIDEX", "APPLYX", "135.svg", ":/art/135", "../art/135", "icon128", " 135"}) {
    EXPECT_TRUE(LoadPicture(QString::fromLatin1(name)).isNull()) << '"' << name << '"';
  }
}

TEST(LoadPicture, RendersOnceAndKeepsThePicture) {
  // Two pixmaps have the same cache key only while they share one content. A second rendering
  // would give a new key even with equal pixels.
  EXPECT_EQ(LoadPicture(QStringLiteral("135")).cacheKey(),
            LoadPicture(QStringLiteral("135")).cacheKey());
}

// Only fully opaque 255, 255, 0 counts. One step off in a channel and a pixel is no longer the key
// colour.
bool IsYellow(QRgb p) {
  return qAlpha(p) == 255 && qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 0;
}

// A colour the window's yellow key would miss but that still looks yellow: a visible fringe.
bool IsAlmostYellow(QRgb p) {
  return !IsYellow(p) && qRed(p) >= 230 && qGreen(p) >= 230 && qBlue(p) <= 40;
}

// Inside the window's rounded rectangle (0,0)-(579,433) with 10 pixel corner radius.
bool InsideWindow(int x, int y) {
  if (x >= 579 || y >= 433) return false;
  // Takes the pixel's centre and the nearest point of the rectangle shrunk by the radius, 10 to
  // 569 across and 10 to 423 down. Pixel (3,3) lies 6.5 from (10,10) on both axes, 84.5 squared,
  // so inside; pixel (2,2) gives 112.5 and is outside. Along a straight edge only one distance
  // counts.
  const double cx = std::clamp(x + 0.5, 10.0, 569.0);
  const double cy = std::clamp(y + 0.5, 10.0, 423.0);
  const double dx = x + 0.5 - cx;
  const double dy = y + 0.5 - cy;
  return dx * dx + dy * dy <= 100.0;
}

class Background : public ::testing::TestWithParam<std::string> {};

// Counts three kinds of wrong pixels and reports each total once, since a check for every pixel
// could flood the output with failures.
TEST_P(Background, YellowFillsExactlyTheOutsideOfTheRoundedWindow) {
  const QImage image = Image(GetParam());
  ASSERT_EQ(image.size(), QSize(580, 435));
  for (const QPoint corner : {QPoint(0, 0), QPoint(579, 0), QPoint(0, 434), QPoint(579, 434)})
    EXPECT_TRUE(IsYellow(image.pixel(corner))) << "corner " << corner.x() << ',' << corner.y();
  int strays = 0;
  int fringes = 0;
  int holes = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (IsAlmostYellow(p)) ++fringes;
      // All four diagonal neighbours must be inside too, so pixels right on the outline are not
      // judged.
      const bool deep_inside = InsideWindow(x - 1, y - 1) && InsideWindow(x + 1, y + 1) &&
                               InsideWindow(x + 1, y - 1) && InsideWindow(x - 1, y + 1);
      if (deep_inside && IsYellow(p)) ++strays;
      // Also leaves out pixels whose left or upper left neighbour is inside. Along the straight
      // edges that skips column 579 and row 433, while row 434 must be yellow throughout.
      const bool far_outside =
          !InsideWindow(x, y) && !InsideWindow(x - 1, y - 1) && !InsideWindow(x - 1, y);
      if (far_outside && !IsYellow(p)) ++holes;
    }
  }
  EXPECT_EQ(fringes, 0) << "almost-yellow pixels";
  EXPECT_EQ(strays, 0) << "key yellow inside the window";
  EXPECT_EQ(holes, 0) << "pixels outside the window that are not key yellow";
}

INSTANTIATE_TEST_SUITE_P(Art, Background, ::testing::ValuesIn(kBackgrounds),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                           return "p" + param_info.param;
                         });

// Compares each pair within a group once. The pictures of a group share one size, so a difference
// has to lie in the pixels.
TEST(Variants, EveryStateOfAButtonOrLabelLooksDifferent) {
  std::vector<std::vector<std::string>> groups;
  for (const auto& set : kButtons) {
    std::vector<std::string> group;
    for (const char* s = set.states; *s != '\0'; ++s) group.push_back(std::string(set.base) + *s);
    groups.push_back(group);
  }
  for (const auto& set : kLabels) groups.push_back(set.names);
  // The lamps and busy notes are in no table, so their groups are written out here.
  groups.push_back({"271", "272", "273", "274"});
  groups.push_back({"BUSYNOTE129", "BUSYNOTE130", "BUSYNOTE131", "BUSYNOTE132"});
  for (const auto& group : groups) {
    for (size_t i = 0; i < group.size(); ++i)
      for (size_t j = i + 1; j < group.size(); ++j)
        EXPECT_NE(Image(group[i]), Image(group[j]))
            << group[i] << " and " << group[j] << " are the same picture";
  }
}

TEST(LoadIcon, GivesSixteenAndThirtyTwoPixelSizes) {
  // The numbers of the ICON pictures in AllPictures, asked for here as icons.
  for (const int number : {128, 156, 157, 169}) {
    const QIcon icon = LoadIcon(number);
    ASSERT_FALSE(icon.isNull()) << number;
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16))) << number;
    EXPECT_TRUE(sizes.contains(QSize(32, 32))) << number;
    // Listing a size is not enough: the small picture must have something drawn in it.
    EXPECT_TRUE(HasVisiblePixel(icon.pixmap(16, 16).toImage())) << number;
  }
  EXPECT_TRUE(LoadIcon(999).isNull());
}

}  // namespace
}  // namespace showcast::app::qt
