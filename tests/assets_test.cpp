// The bundled content: the flag images, the bot names and the UI font, read
// from the source assets folder through the same loader the game uses.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/resources.h"

namespace {

// Checks that the bundled files decode and hold what the game expects of them. SetUp points the
// resource loader at the source folder before each test, as the root is shared by every later
// load. The flag tests then compare decoded pixels, the names test splits the text into lines, and
// the font test reads the file's first bytes directly.
class Assets : public ::testing::Test {
 protected:
  void SetUp() override { fl::Resources::SetRoot(FLOORLESS_SOURCE_ASSETS); }
};

// Plain ints, so that subtracting two channels can go below zero instead of wrapping.
struct Rgb {
  int r, g, b;
};
// Four bytes a pixel, rows from the top: (2, 16) in a 48-wide image starts at byte (16 * 48 + 2) *
// 4 = 3080. Nothing is range-checked, so callers assert the image's size first.
Rgb PixelAt(const fl::ImageData& img, int x, int y) {
  const unsigned char* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
  return {p[0], p[1], p[2]};
}
// Each channel may differ by up to 39, which lets slightly different shades pass: {213, 43, 30} is
// near {200, 16, 46}, with differences of 13, 27 and 16.
bool Near(Rgb a, Rgb b) { return std::abs(a.r - b.r) < 40 && std::abs(a.g - b.g) < 40 && std::abs(a.b - b.b) < 40; }

}  // namespace

TEST_F(Assets, EveryFlagLoadsAsAnOpaque48By32Image) {
  // Counted straight from the folder, so an image the loader leaves out shows as a mismatch.
  size_t pngs = 0;
  for (auto& e : std::filesystem::directory_iterator(std::string(FLOORLESS_SOURCE_ASSETS) + "/Flags/32"))
    if (e.path().extension() == ".png") ++pngs;
  auto flags = fl::Resources::LoadAllImages("Flags/32");
  EXPECT_EQ(flags.size(), pngs) << "a flag file failed to decode";
  EXPECT_GE(flags.size(), 24u);
  for (auto& img : flags) {
    SCOPED_TRACE(img->name);
    EXPECT_EQ(img->name.rfind("Flags/32/", 0), 0u);
    ASSERT_EQ(img->width, 48);
    ASSERT_EQ(img->height, 32);
    ASSERT_EQ(img->rgba.size(), 48u * 32 * 4);
    // Starts at 3 to visit only the alpha bytes. ASSERT stops at the first bad one rather than
    // reporting up to 1536.
    for (size_t i = 3; i < img->rgba.size(); i += 4) ASSERT_EQ(img->rgba[i], 255);
  }
}

// The names the match code asks for by name, sampled where their colours are
// unmistakable, so a mislabelled or mis-drawn file shows up.
TEST_F(Assets, NamedFlagsShowTheirColours) {
  const Rgb white{255, 255, 255}, red{200, 16, 46};
  struct Probe {
    const char* name;
    int x, y;
    Rgb colour;
  } probes[] = {
      {"United-States", 2, 2, {60, 59, 110}},
      {"United-States", 47, 31, {178, 34, 52}},
      {"Germany", 24, 2, {0, 0, 0}},
      {"Germany", 24, 29, {255, 206, 0}},
      {"France", 2, 16, {0, 85, 164}},
      {"France", 45, 16, {239, 65, 53}},
      {"Russia", 24, 2, white},
      {"Russia", 24, 29, {213, 43, 30}},
      {"Japan", 24, 16, {188, 0, 45}},
      {"Japan", 2, 2, white},
      {"United-Kingdom", 24, 16, red},
      {"United-Kingdom", 24, 2, red},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
    fl::ImageRef img = fl::Resources::LoadImage(std::string("Flags/32/") + p.name);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->width, 48);
    ASSERT_EQ(img->height, 32);
    Rgb got = PixelAt(*img, p.x, p.y);
    EXPECT_TRUE(Near(got, p.colour)) << got.r << "," << got.g << "," << got.b;
  }
}

TEST_F(Assets, NamesFileSplitsIntoShortDistinctHandles) {
  std::string text;
  ASSERT_TRUE(fl::Resources::LoadText("names", text));
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    names.push_back(text.substr(start, nl - start));
  // What follows the last line feed is a name too. A file ending in a line feed therefore yields
  // an empty last entry, which the loop below rejects.
  names.push_back(text.substr(start));

  EXPECT_GE(names.size(), 300u);
  EXPECT_LE(names.size(), 400u);
  std::set<std::string> seen;
  for (const std::string& n : names) {
    SCOPED_TRACE("'" + n + "'");
    EXPECT_FALSE(n.empty()) << "blank line or trailing line feed";
    EXPECT_LE(n.size(), 12u);
    // The cast matters: isalnum is undefined for negative values, which a non-ASCII char can be. A
    // carriage return fails here as well.
    for (char c : n) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
    EXPECT_TRUE(seen.insert(n).second) << "duplicate";
  }
}

TEST_F(Assets, FontIsATrueTypeFileWithItsLicence) {
  std::ifstream font(fl::Resources::Resolve("fonts/DejaVuSans-Bold.ttf"), std::ios::binary);
  ASSERT_TRUE(font);
  unsigned char magic[4] = {};
  font.read(reinterpret_cast<char*>(magic), 4);
  // A TrueType file opens with the bytes 0, 1, 0, 0. The buffer starts zeroed, so it is the 1 that
  // proves something was read.
  EXPECT_EQ(magic[0], 0);
  EXPECT_EQ(magic[1], 1);
  EXPECT_EQ(magic[2], 0);
  EXPECT_EQ(magic[3], 0);
  std::string licence;
  EXPECT_TRUE(fl::Resources::LoadText("fonts/LICENSE-DejaVu", licence));
  EXPECT_NE(licence.find("Permission is hereby granted"), std::string::npos);
}
