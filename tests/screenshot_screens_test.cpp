// The screens as drawn, judged from their pixels: every text on the shop,
// the friends screen and the results stands out from what lies under it,
// and on the top layer the layer below reads as far below, not as floor.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>

#include "WindowShot.h"
#include "platform/math.h"

using namespace window;

namespace {

// The scene dump, read as far as these tests need: each object's name,
// whether it is active, its screen rectangle and text, and its children.
struct DumpNode {
  std::string name, text;
  bool active = true, hasText = false, hasRect = false;
  float corners[4] = {};  // lower left x, y, upper right x, y, from the screen's lower left
  std::vector<DumpNode> children;
};

class DumpReader {
 public:
  explicit DumpReader(const std::string& s) : s_(s) {}
  // The roots of the scene; false when the text is not a dump.
  bool Roots(std::vector<DumpNode>& roots) {
    try {
      auto top = Value();
      for (auto& r : top->Array("roots")) roots.push_back(Node(*r));
      return true;
    } catch (const std::exception&) { return false; }
  }

 private:
  struct V {
    std::string str;
    double num = 0;
    bool flag = false;
    std::vector<std::shared_ptr<V>> items;
    std::map<std::string, std::shared_ptr<V>> fields;
    const std::vector<std::shared_ptr<V>>& Array(const std::string& k) const {
      static const std::vector<std::shared_ptr<V>> none;
      auto it = fields.find(k);
      return it == fields.end() ? none : it->second->items;
    }
    const V* Field(const std::string& k) const {
      auto it = fields.find(k);
      return it == fields.end() ? nullptr : it->second.get();
    }
  };
  DumpNode Node(const V& v) {
    DumpNode n;
    if (const V* name = v.Field("name")) n.name = name->str;
    if (const V* active = v.Field("active")) n.active = active->flag;
    for (const auto& c : v.Array("components")) {
      const V* type = c->Field("type");
      if (!type) continue;
      if (type->str == "RectTransform" && c->Array("corners").size() == 4) {
        n.hasRect = true;
        for (int i = 0; i < 4; ++i) n.corners[i] = static_cast<float>(c->Array("corners")[i]->num);
      }
      if (type->str == "Text" && c->Field("text")) {
        n.hasText = true;
        n.text = c->Field("text")->str;
      }
    }
    for (const auto& k : v.Array("children")) n.children.push_back(Node(*k));
    return n;
  }
  void Skip() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  char Peek() {
    Skip();
    if (i_ >= s_.size()) throw std::runtime_error("end");
    return s_[i_];
  }
  std::string String() {
    std::string out;
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"') {
      if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
        ++i_;
        if (s_[i_] == 'u') {
          i_ += 4;  // names and texts here are plain: an escaped one reads as '?'
          out += '?';
        } else {
          out += s_[i_] == 'n' ? '\n' : s_[i_];
        }
      } else {
        out += s_[i_];
      }
      ++i_;
    }
    ++i_;
    return out;
  }
  std::shared_ptr<V> Value() {
    auto v = std::make_shared<V>();
    const char c = Peek();
    if (c == '{') {
      ++i_;
      while (Peek() != '}') {
        std::string key = String();
        if (Peek() != ':') throw std::runtime_error(":");
        ++i_;
        v->fields[key] = Value();
        if (Peek() == ',') ++i_;
      }
      ++i_;
    } else if (c == '[') {
      ++i_;
      while (Peek() != ']') {
        v->items.push_back(Value());
        if (Peek() == ',') ++i_;
      }
      ++i_;
    } else if (c == '"') {
      v->str = String();
    } else if (s_.compare(i_, 4, "true") == 0) {
      v->flag = true;
      i_ += 4;
    } else if (s_.compare(i_, 5, "false") == 0) {
      i_ += 5;
    } else if (s_.compare(i_, 4, "null") == 0) {
      i_ += 4;
    } else {
      size_t used = 0;
      v->num = std::stod(s_.substr(i_, 32), &used);
      i_ += used;
    }
    return v;
  }
  const std::string& s_;
  size_t i_ = 0;
};

// Every active text on the screen canvas, with its rectangle.
void TextsOn(const DumpNode& n, bool active, std::vector<const DumpNode*>& out) {
  active = active && n.active;
  if (!active) return;
  if (n.hasText && n.hasRect && !n.text.empty()) out.push_back(&n);
  for (const DumpNode& c : n.children) TextsOn(c, active, out);
}

// WCAG's relative luminance of an sRGB colour, and the contrast of two.
float Luminance(const int* c) {
  float l[3];
  for (int k = 0; k < 3; ++k) {
    const float v = static_cast<float>(c[k]) / 255.f;
    l[k] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
  }
  return 0.2126f * l[0] + 0.7152f * l[1] + 0.0722f * l[2];
}
float Contrast(const int* a, const int* b) {
  const float la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

struct TextContrast {
  int background[3], fill[3];
  float ratio;
};

// A text's own colour and what lies under it, as drawn: in its rectangle
// (kept clear of a rounded button's corners) the commonest colour is the
// background; of the pixels clearly unlike it, the commonest colour that
// fills a patch (a pixel and its four neighbours alike) is the letters'
// fill, not the soft outline's shades or the edges' blend.
bool Measure(const Shot& s, const DumpNode& n, TextContrast& out) {
  const int x0 = static_cast<int>(n.corners[0]), x1 = static_cast<int>(n.corners[2]);
  const int h = static_cast<int>(n.corners[3] - n.corners[1]);
  const int inset = static_cast<int>(std::min(0.5f * static_cast<float>(h), 0.3f * static_cast<float>(x1 - x0)));
  const int left = std::max(0, x0 + inset), right = std::min(s.w, x1 - inset);
  const int top = std::max(0, s.h - static_cast<int>(n.corners[3])),
            bottom = std::min(s.h, s.h - static_cast<int>(n.corners[1]));
  if (right - left < 3 || bottom - top < 3) return false;
  auto key = [&s](int x, int y) {
    const unsigned char* p = s.At(x, y);
    return (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3);
  };
  auto colour = [](int k, int* c) {
    c[0] = (k >> 10 & 31) * 8 + 4;
    c[1] = (k >> 5 & 31) * 8 + 4;
    c[2] = (k & 31) * 8 + 4;
  };
  std::map<int, int> all, flat;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) ++all[key(x, y)];
  int bg = 0, most = 0;
  for (auto [k, count] : all)
    if (count > most) most = count, bg = k;
  colour(bg, out.background);
  for (int y = top + 1; y + 1 < bottom; ++y)
    for (int x = left + 1; x + 1 < right; ++x) {
      const int k = key(x, y);
      int c[3];
      colour(k, c);
      const int unlike = std::max(
          {std::abs(c[0] - out.background[0]), std::abs(c[1] - out.background[1]), std::abs(c[2] - out.background[2])});
      if (unlike > 48 && key(x + 1, y) == k && key(x - 1, y) == k && key(x, y + 1) == k && key(x, y - 1) == k)
        ++flat[k];
    }
  int fill = -1;
  most = 0;
  for (auto [k, count] : flat)
    if (count > most) most = count, fill = k;
  if (fill < 0) return false;
  colour(fill, out.fill);
  out.ratio = Contrast(out.background, out.fill);
  return true;
}

}  // namespace

// The shop with a skin in view that costs more than the balance, the
// friends screen, and the results of a lost battle: every text on them, its
// fill against what lies under it, at least 4.5 to 1.
TEST(Screenshot, TextOnTheShopFriendsAndResultsScreensContrastsAtLeastFourAndAHalfToOne) {
  if (!kWindow) GTEST_SKIP() << "built without a window backend";
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "scripts/setup installs xvfb";
  struct Screen {
    const char* name;
    const char* prefs;
    const char* script;
    int frame;
    const char* extra;
  } screens[] = {
      {"shop", "floorless-prefs 1\nFirst=2\nMoney=800\n1=1\n", "30 click rightB\n", 90, ""},
      {"friends", "floorless-prefs 1\nFirst=2\n", "30 click Friends\n", 90, "--friends ws://127.0.0.1:9"},
      // A match the player stands out of: the results at rest.
      {"results", "floorless-prefs 1\nFirst=2\nLevel=3\n",
       "30 click StartGame\n200 down 270 300\n201 up\n400 down 270 300\n401 up\n", 1500, ""},
  };
  std::printf("%-8s %-16s %-22s %-14s %-14s %s\n", "screen", "object", "text", "under", "fill", "contrast");
  for (const Screen& sc : screens) {
    SCOPED_TRACE(sc.name);
    std::string dir = FreshDir(sc.name);
    std::ofstream(dir + "/prefs.txt") << sc.prefs;
    GameShot g = RunGame(dir, sc.script, sc.frame, sc.extra);
    ASSERT_EQ(g.shot.status, 0) << g.shot.log;
    std::vector<DumpNode> roots;
    ASSERT_TRUE(DumpReader(g.dump).Roots(roots)) << "the dump reads";
    std::vector<const DumpNode*> texts;
    for (const DumpNode& r : roots)
      if (r.name == "Canvas") TextsOn(r, true, texts);
    ASSERT_GE(texts.size(), 5u) << "the screen's texts";
    for (const DumpNode* t : texts) {
      TextContrast c{};
      if (!Measure(g.shot, *t, c)) continue;
      std::string words = t->text.substr(0, 20);
      std::replace(words.begin(), words.end(), '\n', ' ');
      std::printf("%-8s %-16s %-22s %3d,%3d,%3d    %3d,%3d,%3d    %.2f\n", sc.name, t->name.c_str(), words.c_str(),
                  c.background[0], c.background[1], c.background[2], c.fill[0], c.fill[1], c.fill[2], c.ratio);
      EXPECT_GE(c.ratio, 4.5f) << t->name << " \"" << t->text << "\"";
    }
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

namespace {

// The colour of the first renderer in the dumped object `name` (a layer's).
bool LayerColour(const std::string& dump, const char* name, float rgb[3]) {
  auto at = dump.find(std::string("\"name\":\"") + name + "\"");
  if (at == std::string::npos) return false;
  std::smatch m;
  const std::string rest = dump.substr(at);
  if (!std::regex_search(rest, m, std::regex("\"MeshRenderer\",\"color\":\\[([0-9.e-]+),([0-9.e-]+),([0-9.e-]+)\\]")))
    return false;
  for (int k = 0; k < 3; ++k) rgb[k] = std::stof(m[k + 1]);
  return true;
}

float PixelLuminance(const unsigned char* p) {
  const int c[3] = {p[0], p[1], p[2]};
  return Luminance(c);
}

}  // namespace

// On the top layer, the layer 15 units below, seen through the holes and
// past the rim, is drawn far darker than the floor under the runner: the
// two contrast at least 4.5 to 1, as a text and its background do, so it
// never reads as floor one could step onto. Lemon below was 3.2 to 1 (an
// olive floor), Lilac 5.0.
TEST(Screenshot, TheLayerBelowReadsFarBelowTheFloorUnderTheRunner) {
  if (!kWindow) GTEST_SKIP() << "built without a window backend";
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "scripts/setup installs xvfb";
  struct Case {
    int seed;  // a first launch: Mint on top, and below it
    const char* below;
    fl::Vec2 step;  // the finger's way each frame, held from frame 300
    int frame;
  } cases[] = {{1, "Lemon", {0, -4}, 520}, {2, "Lilac", {4, 0}, 560}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.below);
    std::string script = "100 down 270 300\n101 up\n300 down 270 480\n";
    fl::Vec2 finger{270, 480};
    for (int f = 301; f <= c.frame; ++f) {
      finger = finger + c.step;
      script += std::to_string(f) + " move " + std::to_string(static_cast<int>(finger.x)) + " " +
                std::to_string(static_cast<int>(finger.y)) + "\n";
    }
    std::string dir = FreshDir("below");
    GameShot g = RunGame(dir, script, c.frame, "--seed " + std::to_string(c.seed));
    ASSERT_EQ(g.shot.status, 0) << g.shot.log;
    float top[3], below[3];
    ASSERT_TRUE(LayerColour(g.dump, "Map0", top) && LayerColour(g.dump, "Map1", below));
    const float hueTop = Hue(top[0], top[1], top[2]), hueBelow = Hue(below[0], below[1], below[2]);
    // Each layer's pixels by its hue, under the HUD.
    std::vector<float> lit[2];
    for (int y = 200; y < g.shot.h; ++y)
      for (int x = 0; x < g.shot.w; ++x) {
        const unsigned char* p = g.shot.At(x, y);
        float sat = 0;
        const float h = Hue(p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, &sat);
        if (sat < 0.12f) continue;
        for (int i = 0; i < 2; ++i) {
          const float dh = std::fabs(h - (i ? hueBelow : hueTop));
          if (std::min(dh, 360 - dh) < 25) lit[i].push_back(PixelLuminance(p));
        }
      }
    ASSERT_GT(lit[0].size(), 5000u) << "the top layer in view";
    ASSERT_GT(lit[1].size(), 5000u) << "the layer below in view";
    float median[2];
    for (int i = 0; i < 2; ++i) {
      std::nth_element(lit[i].begin(), lit[i].begin() + lit[i].size() / 2, lit[i].end());
      median[i] = lit[i][lit[i].size() / 2];
    }
    const float contrast = (median[0] + 0.05f) / (median[1] + 0.05f);
    std::printf("%s below: luminance %.3f against the floor's %.3f, %.1f to 1\n", c.below, median[1], median[0],
                contrast);
    EXPECT_GE(contrast, 4.5f);
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}
