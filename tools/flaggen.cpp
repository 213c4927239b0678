// Draws the small national flags shown above the bots' heads and writes them
// as 48x32 RGBA PNGs. Every flag is a handful of simple shapes (stripes,
// crosses, discs, star polygons) painted on an 8x8 supersampled canvas and
// averaged in linear light, so edges come out smooth at the tiny final size.
//
//   flaggen [--out DIR] [--sheet FILE.png] [--scale N] [--only A,B,...]
//
// --out writes one <Name>.png per flag into DIR (default assets/Flags/32).
// --sheet writes a labelled contact sheet of the flags, enlarged N times
// (default 4) next to their real size, for checking the designs by eye;
// --only limits the sheet to the named flags.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_easy_font.h>
#include <stb/stb_image_write.h>

namespace {

constexpr int kW = 48, kH = 32, kSS = 8;
constexpr double kPi = std::numbers::pi;

struct Color {
  float r, g, b;  // sRGB, 0..1
};
constexpr Color Hex(uint32_t v) { return {((v >> 16) & 255) / 255.f, ((v >> 8) & 255) / 255.f, (v & 255) / 255.f}; }
constexpr Color kWhite = Hex(0xFFFFFF), kBlack = Hex(0x000000);

struct P {
  double x, y;
};
P operator+(P a, P b) { return {a.x + b.x, a.y + b.y}; }
P operator-(P a, P b) { return {a.x - b.x, a.y - b.y}; }
P operator*(P a, double s) { return {a.x * s, a.y * s}; }
double Dot(P a, P b) { return a.x * b.x + a.y * b.y; }
double Cross(P a, P b) { return a.x * b.y - a.y * b.x; }
P Unit(P a) { return a * (1 / std::sqrt(Dot(a, a))); }

float ToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float ToSrgb(float c) {
  c = std::clamp(c, 0.f, 1.f);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}

// Points inside a polygon (even-odd rule), for stars, leaves and triangles.
bool InPolygon(const std::vector<P>& poly, P p) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const P& a = poly[i];
    const P& b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// A star of `points` tips, the first one at angle `rot` (radians, 0 = right,
// -pi/2 = up since y grows downwards).
std::vector<P> StarPolygon(P c, double outer, double innerRatio, int points, double rot) {
  std::vector<P> v;
  for (int i = 0; i < points * 2; ++i) {
    double r = (i % 2 == 0) ? outer : outer * innerRatio;
    double a = rot + i * kPi / points;
    v.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return v;
}
// The regular five-pointed star: inner radius is 0.382 of the outer.
constexpr double kStar5 = 0.381966;
constexpr double kUp = -kPi / 2;

// The supersampled drawing surface, in final-pixel coordinates: x in [0,48),
// y in [0,32), y down. Later paint covers earlier paint.
class Canvas {
 public:
  explicit Canvas(Color bg) : px_(static_cast<size_t>(kW * kSS) * kH * kSS, bg) {}

  template <class Inside>
  void Fill(Color c, Inside inside) {
    for (int sy = 0; sy < kH * kSS; ++sy)
      for (int sx = 0; sx < kW * kSS; ++sx) {
        P p{(sx + 0.5) / kSS, (sy + 0.5) / kSS};
        if (inside(p)) px_[static_cast<size_t>(sy) * kW * kSS + sx] = c;
      }
  }
  void Rect(double x0, double y0, double x1, double y1, Color c) {
    Fill(c, [=](P p) { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; });
  }
  // Horizontal bands top to bottom, in proportion to their weights.
  void HBands(std::initializer_list<std::pair<Color, double>> bands) {
    double total = 0;
    for (auto& b : bands) total += b.second;
    double y = 0;
    for (auto& b : bands) {
      double h = b.second / total * kH;
      Rect(0, y, kW, y + h, b.first);
      y += h;
    }
  }
  void VBands(std::initializer_list<std::pair<Color, double>> bands) {
    double total = 0;
    for (auto& b : bands) total += b.second;
    double x = 0;
    for (auto& b : bands) {
      double w = b.second / total * kW;
      Rect(x, 0, x + w, kH, b.first);
      x += w;
    }
  }
  void Disc(P c, double r, Color col) {
    Fill(col, [=](P p) { return Dot(p - c, p - c) < r * r; });
  }
  void Ring(P c, double r0, double r1, Color col) {
    Fill(col, [=](P p) {
      double d = Dot(p - c, p - c);
      return d >= r0 * r0 && d < r1 * r1;
    });
  }
  void Polygon(const std::vector<P>& poly, Color c) {
    Fill(c, [&](P p) { return InPolygon(poly, p); });
  }
  void Star(P c, double r, Color col, double rot = kUp, int points = 5, double inner = kStar5) {
    Polygon(StarPolygon(c, r, inner, points, rot), col);
  }
  // A straight bar of half-width `hw` from a to b.
  void Bar(P a, P b, double hw, Color c) {
    P d = Unit(b - a);
    double len = std::sqrt(Dot(b - a, b - a));
    Fill(c, [=](P p) {
      double t = Dot(p - a, d);
      return t >= 0 && t <= len && std::abs(Cross(d, p - a)) < hw;
    });
  }
  // A Nordic cross: vertical arm centred at x, horizontal at the middle.
  void NordicCross(double x, double halfWidth, Color c) {
    Rect(x - halfWidth, 0, x + halfWidth, kH, c);
    Rect(0, kH / 2.0 - halfWidth, kW, kH / 2.0 + halfWidth, c);
  }

  // Box filter in linear light down to the final RGBA pixels.
  std::vector<unsigned char> Resolve() const {
    std::vector<unsigned char> out(static_cast<size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        float acc[3] = {0, 0, 0};
        for (int sy = 0; sy < kSS; ++sy)
          for (int sx = 0; sx < kSS; ++sx) {
            const Color& c = px_[static_cast<size_t>(y * kSS + sy) * kW * kSS + x * kSS + sx];
            acc[0] += ToLinear(c.r);
            acc[1] += ToLinear(c.g);
            acc[2] += ToLinear(c.b);
          }
        unsigned char* o = &out[(static_cast<size_t>(y) * kW + x) * 4];
        for (int i = 0; i < 3; ++i) o[i] = static_cast<unsigned char>(std::lround(ToSrgb(acc[i] / (kSS * kSS)) * 255));
        o[3] = 255;
      }
    return out;
  }

 private:
  std::vector<Color> px_;
};

// The Union Jack inside the rectangle (x0,y0)-(x0+w,y0+h): white and the
// counterchanged red saltire (red sits on the clockwise side of each arm),
// then the white-edged red cross. Widths follow the real flag's 30-unit
// height, scaled to the box.
void UnionJack(Canvas& cv, double x0, double y0, double w, double h) {
  const Color blue = Hex(0x012169), red = Hex(0xC8102E);
  const double u = h / 30;
  const P c{x0 + w / 2, y0 + h / 2};
  auto inBox = [=](P p) { return p.x >= x0 && p.x < x0 + w && p.y >= y0 && p.y < y0 + h; };
  cv.Fill(blue, inBox);
  const P d1 = Unit({w, h}), d2 = Unit({w, -h});
  cv.Fill(kWhite, [=](P p) {
    P q = p - c;
    return inBox(p) && (std::abs(Cross(d1, q)) < 3 * u || std::abs(Cross(d2, q)) < 3 * u);
  });
  cv.Fill(red, [=](P p) {
    if (!inBox(p)) return false;
    P q = p - c;
    for (P d : {d1, d2}) {
      P n{-d.y, d.x};
      double side = (Dot(q, d) < 0 ? -1 : 1) * Dot(q, n);
      if (side > -2 * u && side <= 0) return true;
    }
    return false;
  });
  cv.Fill(kWhite, [=](P p) { return inBox(p) && (std::abs(p.x - c.x) < 5 * u || std::abs(p.y - c.y) < 5 * u); });
  cv.Fill(red, [=](P p) { return inBox(p) && (std::abs(p.x - c.x) < 3 * u || std::abs(p.y - c.y) < 3 * u); });
}

// Half of a maple leaf, right side, in a unit box with y up; mirrored for the
// left. Eleven tips like the real leaf, blunted to survive 48x32.
const std::vector<P> kMapleRight = {
    {0.00, 1.00}, {0.13, 0.72}, {0.28, 0.80},  {0.22, 0.30},  {0.45, 0.52},  {0.52, 0.40},  {0.86, 0.48},
    {0.76, 0.24}, {0.90, 0.16}, {0.46, -0.20}, {0.52, -0.36}, {0.06, -0.30}, {0.07, -0.75},
};
std::vector<P> MapleLeaf(P c, double s) {
  std::vector<P> v;
  for (const P& p : kMapleRight) v.push_back({c.x + p.x * s, c.y - p.y * s});
  for (auto it = kMapleRight.rbegin(); it != kMapleRight.rend(); ++it)
    if (it->x != 0) v.push_back({c.x - it->x * s, c.y - it->y * s});
  return v;
}

// A trigram of the Korean flag: three bars stacked outwards along `axis`
// from `c`, each bar either solid or broken in the middle.
void Trigram(Canvas& cv, P c, P axis, std::array<bool, 3> solid) {
  const P n{-axis.y, axis.x};
  const double bar = 1.35, gap = 0.7, len = 8.0, split = 1.0;
  for (int i = 0; i < 3; ++i) {
    double mid = (i - 1) * (bar + gap);
    bool whole = solid[i];
    cv.Fill(kBlack, [=](P p) {
      P q = p - c;
      double u = Dot(q, axis) - mid, v = Dot(q, n);
      if (std::abs(u) >= bar / 2 || std::abs(v) >= len / 2) return false;
      return whole || std::abs(v) >= split / 2;
    });
  }
}

struct FlagDef {
  const char* name;
  std::function<void(Canvas&)> draw;
};

const P kCentre{kW / 2.0, kH / 2.0};

std::vector<FlagDef> Flags() {
  return {
      {"United-States",
       [](Canvas& cv) {
         const Color red = Hex(0xB22234), blue = Hex(0x3C3B6E);
         const double s = kH / 13.0;
         for (int i = 0; i < 13; i += 2) cv.Rect(0, i * s, kW, (i + 1) * s, red);
         const double cw = 19, ch = 7 * s;
         cv.Rect(0, 0, cw, ch, blue);
         // The fifty stars cannot be resolved at this size: a staggered grid
         // of one-pixel dots, centred on pixels so each stays crisp.
         for (int row = 0; row < 8; ++row)
           for (int col = row % 2; col < 17; col += 2) cv.Disc({1.5 + col, 1.5 + 2 * row}, 0.45, kWhite);
       }},
      {"Germany",
       [](Canvas& cv) {
         cv.HBands({{kBlack, 1}, {Hex(0xDD0000), 1}, {Hex(0xFFCE00), 1}});
       }},
      {"France",
       [](Canvas& cv) {
         cv.VBands({{Hex(0x0055A4), 1}, {kWhite, 1}, {Hex(0xEF4135), 1}});
       }},
      {"Russia",
       [](Canvas& cv) {
         cv.HBands({{kWhite, 1}, {Hex(0x0039A6), 1}, {Hex(0xD52B1E), 1}});
       }},
      {"Japan", [](Canvas& cv) { cv.Disc(kCentre, 0.3 * kH, Hex(0xBC002D)); }},
      {"United-Kingdom", [](Canvas& cv) { UnionJack(cv, 0, 0, kW, kH); }},
      {"Italy",
       [](Canvas& cv) {
         cv.VBands({{Hex(0x009246), 1}, {kWhite, 1}, {Hex(0xCE2B37), 1}});
       }},
      {"Spain",
       [](Canvas& cv) {
         const Color red = Hex(0xAA151B), gold = Hex(0xF1BF00);
         cv.HBands({{red, 1}, {gold, 2}, {red, 1}});
         // The arms reduced to a small red-and-gold shield left of centre.
         cv.Fill(red, [](P p) {
           return p.x > 12 && p.x < 17 && p.y > 12.5 && p.y < 19.5 &&
                  (p.y < 17 || Dot(p - P{14.5, 17}, p - P{14.5, 17}) < 2.5 * 2.5);
         });
         cv.Rect(13.6, 13.4, 15.4, 16.5, gold);
       }},
      {"Canada",
       [](Canvas& cv) {
         const Color red = Hex(0xD52B1E);
         cv.VBands({{red, 1}, {kWhite, 2}, {red, 1}});
         cv.Polygon(MapleLeaf({24, 16.6}, 10.5), red);
         cv.Rect(23.05, 23, 24.95, 26, red);  // the stem
       }},
      {"Brazil",
       [](Canvas& cv) {
         cv.Rect(0, 0, kW, kH, Hex(0x009C3B));
         cv.Polygon({{24, 3}, {44.5, 16}, {24, 29}, {3.5, 16}}, Hex(0xFFDF00));
         const double r = 7.8;
         cv.Disc(kCentre, r, Hex(0x002776));
         // The motto band: a slice of a large circle centred below the globe.
         const P arc{30, 38};
         cv.Fill(kWhite, [=](P p) {
           double d = std::sqrt(Dot(p - arc, p - arc));
           return Dot(p - kCentre, p - kCentre) < r * r && d > 21.6 && d < 23.2;
         });
       }},
      {"Sweden",
       [](Canvas& cv) {
         cv.Rect(0, 0, kW, kH, Hex(0x006AA7));
         cv.NordicCross(18, 3.2, Hex(0xFECC02));
       }},
      {"Norway",
       [](Canvas& cv) {
         cv.Rect(0, 0, kW, kH, Hex(0xBA0C2F));
         cv.NordicCross(17.45, 4, kWhite);
         cv.NordicCross(17.45, 2, Hex(0x00205B));
       }},
      {"Finland", [](Canvas& cv) { cv.NordicCross(17.33, 4.36, Hex(0x002F6C)); }},
      {"Denmark",
       [](Canvas& cv) {
         cv.Rect(0, 0, kW, kH, Hex(0xC8102E));
         cv.NordicCross(18.16, 2.4, kWhite);
       }},
      {"Iceland",
       [](Canvas& cv) {
         cv.Rect(0, 0, kW, kH, Hex(0x02529C));
         cv.NordicCross(15.36, 3.56, kWhite);
         cv.NordicCross(15.36, 1.78, Hex(0xDC1E35));
       }},
      {"Netherlands",
       [](Canvas& cv) {
         cv.HBands({{Hex(0xAE1C28), 1}, {kWhite, 1}, {Hex(0x21468B), 1}});
       }},
      {"Belgium",
       [](Canvas& cv) {
         cv.VBands({{kBlack, 1}, {Hex(0xFDDA24), 1}, {Hex(0xEF3340), 1}});
       }},
      {"Poland",
       [](Canvas& cv) {
         cv.HBands({{kWhite, 1}, {Hex(0xDC143C), 1}});
       }},
      {"Ukraine",
       [](Canvas& cv) {
         cv.HBands({{Hex(0x0057B7), 1}, {Hex(0xFFD700), 1}});
       }},
      {"Ireland",
       [](Canvas& cv) {
         cv.VBands({{Hex(0x169B62), 1}, {kWhite, 1}, {Hex(0xFF883E), 1}});
       }},
      {"Austria",
       [](Canvas& cv) {
         cv.HBands({{Hex(0xC8102E), 1}, {kWhite, 1}, {Hex(0xC8102E), 1}});
       }},
      {"Hungary",
       [](Canvas& cv) {
         cv.HBands({{Hex(0xCD2A3E), 1}, {kWhite, 1}, {Hex(0x436F4D), 1}});
       }},
      {"Czech-Republic",
       [](Canvas& cv) {
         cv.HBands({{kWhite, 1}, {Hex(0xD7141A), 1}});
         cv.Polygon({{0, 0}, {kW / 2.0, kH / 2.0}, {0, kH}}, Hex(0x11457E));
       }},
      {"Switzerland",
       [](Canvas& cv) {
         cv.Rect(0, 0, kW, kH, Hex(0xDA291C));
         cv.Rect(21, 6, 27, 26, kWhite);
         cv.Rect(14, 13, 34, 19, kWhite);
       }},
      {"Greece",
       [](Canvas& cv) {
         const Color blue = Hex(0x0D5EAF);
         const double s = kH / 9.0;
         for (int i = 0; i < 9; i += 2) cv.Rect(0, i * s, kW, (i + 1) * s, blue);
         const double c = 5 * s;
         cv.Rect(0, 0, c, c, blue);
         cv.Rect(0, 2 * s, c, 3 * s, kWhite);
         cv.Rect(c / 2 - s / 2, 0, c / 2 + s / 2, c, kWhite);
       }},
      {"Turkey",
       [](Canvas& cv) {
         cv.Rect(0, 0, kW, kH, Hex(0xE30A17));
         const P outer{0.5 * kH, kH / 2.0}, inner{0.5 * kH + 0.0625 * kH, kH / 2.0};
         cv.Fill(kWhite, [=](P p) {
           return Dot(p - outer, p - outer) < 0.25 * 0.25 * kH * kH && Dot(p - inner, p - inner) >= 0.2 * 0.2 * kH * kH;
         });
         cv.Star({0.5 * kH + 0.33 * kH, kH / 2.0}, 0.125 * kH, kWhite, kPi);
       }},
      {"India",
       [](Canvas& cv) {
         cv.HBands({{Hex(0xFF9933), 1}, {kWhite, 1}, {Hex(0x138808), 1}});
         const Color navy = Hex(0x000080);
         cv.Ring(kCentre, 3.4, 4.1, navy);
         cv.Disc(kCentre, 0.8, navy);
         for (int i = 0; i < 12; ++i) {
           double a = i * kPi / 6;
           cv.Bar(kCentre, kCentre + P{std::cos(a), std::sin(a)} * 3.6, 0.2, navy);
         }
       }},
      {"China",
       [](Canvas& cv) {
         cv.Rect(0, 0, kW, kH, Hex(0xDE2910));
         const Color gold = Hex(0xFFDE00);
         const double u = kH / 20.0;
         const P big{5 * u, 5 * u};
         cv.Star(big, 3 * u, gold);
         // The four small stars each point one tip at the big one.
         for (P g : {P{10, 2}, P{12, 4}, P{12, 7}, P{10, 9}}) {
           P c = g * u;
           cv.Star(c, 1.1 * u, gold, std::atan2(big.y - c.y, big.x - c.x));
         }
       }},
      {"South-Korea",
       [](Canvas& cv) {
         const Color red = Hex(0xCD2E3A), blue = Hex(0x0047A0);
         const double r = kH / 4.0;
         const P axis = Unit({kW, kH});  // the taegeuk lies on the flag's diagonal
         const P up{axis.y, -axis.x};
         const P hoist = kCentre - axis * (r / 2), fly = kCentre + axis * (r / 2);
         cv.Disc(kCentre, r, blue);
         cv.Fill(red, [=](P p) {
           P q = p - kCentre;
           if (Dot(q, q) >= r * r) return false;
           double rr = r * r / 4;
           if (Dot(p - hoist, p - hoist) < rr) return true;
           if (Dot(p - fly, p - fly) < rr) return false;
           return Dot(q, up) > 0;
         });
         const double dist = r + 5.4;
         const P other = Unit({kW, -kH});
         Trigram(cv, kCentre - axis * dist, axis, {true, true, true});      // heaven
         Trigram(cv, kCentre + axis * dist, axis, {false, false, false});   // earth
         Trigram(cv, kCentre + other * dist, other, {false, true, false});  // water
         Trigram(cv, kCentre - other * dist, other, {true, false, true});   // fire
       }},
      {"Vietnam",
       [](Canvas& cv) {
         cv.Rect(0, 0, kW, kH, Hex(0xDA251D));
         cv.Star({kW / 2.0, kH / 2.0 + 0.6}, 0.3 * kH, Hex(0xFFFF00));
       }},
      {"Mexico",
       [](Canvas& cv) {
         cv.VBands({{Hex(0x006847), 1}, {kWhite, 1}, {Hex(0xCE1126), 1}});
         // The eagle emblem reduced to a brown bird-shaped blot on a green wreath.
         const Color green = Hex(0x006847);
         cv.Fill(green, [](P p) {
           P q = p - P{24, 16};
           double d = std::sqrt(Dot(q, q));
           return d > 4.6 && d < 5.8 && q.y > 0.5;
         });
         cv.Disc({24, 16.2}, 3.6, Hex(0x8C5A2B));
         cv.Disc({25.4, 13.6}, 1.5, Hex(0x8C5A2B));
       }},
      {"Argentina",
       [](Canvas& cv) {
         const Color sky = Hex(0x74ACDF), sun = Hex(0xF6B40E);
         cv.HBands({{sky, 1}, {kWhite, 1}, {sky, 1}});
         cv.Star(kCentre, 4.9, sun, kUp, 16, 0.62);
         cv.Disc(kCentre, 2.7, sun);
       }},
      {"Chile",
       [](Canvas& cv) {
         cv.HBands({{kWhite, 1}, {Hex(0xD52B1E), 1}});
         cv.Rect(0, 0, kH / 2.0, kH / 2.0, Hex(0x0039A6));
         cv.Star({kH / 4.0, kH / 4.0 + 0.3}, 3.6, kWhite);
       }},
      {"Colombia",
       [](Canvas& cv) {
         cv.HBands({{Hex(0xFCD116), 2}, {Hex(0x003893), 1}, {Hex(0xCE1126), 1}});
       }},
      {"Australia",
       [](Canvas& cv) {
         cv.Rect(0, 0, kW, kH, Hex(0x012169));
         UnionJack(cv, 0, 0, kW / 2.0, kH / 2.0);
         constexpr double seven = 0.45;                  // inner ratio of the seven-pointed stars
         cv.Star({12, 24}, 4.4, kWhite, kUp, 7, seven);  // the Commonwealth star
         // The Southern Cross, simplified to its five stars.
         cv.Star({36, 26}, 2.6, kWhite, kUp, 7, seven);
         cv.Star({30.5, 13.5}, 2.4, kWhite, kUp, 7, seven);
         cv.Star({36, 5.4}, 2.4, kWhite, kUp, 7, seven);
         cv.Star({42, 11.6}, 2.4, kWhite, kUp, 7, seven);
         cv.Star({39.3, 17}, 1.4, kWhite);
       }},
      {"New-Zealand",
       [](Canvas& cv) {
         cv.Rect(0, 0, kW, kH, Hex(0x012169));
         UnionJack(cv, 0, 0, kW / 2.0, kH / 2.0);
         // Four red stars with white borders.
         for (auto [c, r] : {std::pair{P{36, 26}, 2.9}, std::pair{P{30.5, 13}, 2.6}, std::pair{P{36, 5.6}, 2.4},
                             std::pair{P{42, 11.3}, 2.4}}) {
           cv.Star(c, r + 0.9, kWhite);
           cv.Star(c, r, Hex(0xC8102E));
         }
       }},
      {"Portugal",
       [](Canvas& cv) {
         const Color red = Hex(0xDA291C), gold = Hex(0xFFE900);
         cv.Rect(0, 0, kW, kH, red);
         cv.Rect(0, 0, 19, kH, Hex(0x046A38));  // 2:3, snapped to a pixel edge
         // The armillary sphere as a gold ring, the shield as a white-edged red one.
         const P c{19, kH / 2.0};
         cv.Ring(c, 5.2, 6.6, gold);
         auto shield = [=](double grow) {
           return [=](P p) {
             P q = p - c;
             if (std::abs(q.x) >= 3.2 + grow || q.y < -3.6 - grow) return false;
             return q.y < 0.8 || Dot(q - P{0, 0.8}, q - P{0, 0.8}) < (3.2 + grow) * (3.2 + grow);
           };
         };
         cv.Fill(red, shield(0));
         cv.Fill(kWhite, shield(-1.1));
         for (P d : {P{0, -1.2}, P{-1.2, 0.6}, P{1.2, 0.6}, P{0, 0.6}, P{0, 2.4}}) cv.Disc(c + d, 0.5, Hex(0x003399));
       }},
  };
}

bool WritePng(const std::string& path, int w, int h, const std::vector<unsigned char>& rgba) {
  return stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

// Enlarged flags with their real size beside them and a label below, in rows.
bool WriteSheet(const std::string& path, const std::vector<std::pair<std::string, std::vector<unsigned char>>>& flags,
                int scale) {
  const int cols = std::clamp(static_cast<int>(flags.size()), 1, 6), pad = 8, label = 18;
  const int cellW = kW * scale + pad + kW + pad, cellH = kH * scale + label + pad;
  const int rows = static_cast<int>((flags.size() + cols - 1) / cols);
  const int W = cols * cellW + pad, H = rows * cellH + pad;
  std::vector<unsigned char> img(static_cast<size_t>(W) * H * 4);
  for (size_t i = 0; i < img.size(); i += 4) {
    img[i] = img[i + 1] = img[i + 2] = 0x80;  // mid grey, so white fields show their edges
    img[i + 3] = 255;
  }
  auto put = [&](int x, int y, const unsigned char* c) {
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    std::memcpy(&img[(static_cast<size_t>(y) * W + x) * 4], c, 4);
  };
  for (size_t f = 0; f < flags.size(); ++f) {
    const int ox = pad + static_cast<int>(f % cols) * cellW, oy = pad + static_cast<int>(f / cols) * cellH;
    const auto& px = flags[f].second;
    for (int y = 0; y < kH * scale; ++y)
      for (int x = 0; x < kW * scale; ++x) put(ox + x, oy + y, &px[((y / scale) * kW + x / scale) * 4]);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) put(ox + kW * scale + pad + x, oy + y, &px[(y * kW + x) * 4]);
    static char quads[20000];
    std::string text = flags[f].first;
    unsigned char ink[4] = {0, 0, 0, 255};
    int n = stb_easy_font_print(0, 0, text.data(), ink, quads, sizeof quads);
    const unsigned char black[4] = {0, 0, 0, 255};
    for (int q = 0; q < n; ++q) {
      const float* v = reinterpret_cast<const float*>(quads + q * 64);  // 4 vertices of 16 bytes
      int x0 = static_cast<int>(v[0]), y0 = static_cast<int>(v[1]);
      int x1 = static_cast<int>(v[8]), y1 = static_cast<int>(v[9]);
      for (int y = y0 * 2; y < y1 * 2; ++y)
        for (int x = x0 * 2; x < x1 * 2; ++x) put(ox + x, oy + kH * scale + 3 + y, black);
    }
  }
  return WritePng(path, W, H, img);
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = "assets/Flags/32", sheet, only;
  int scale = 4;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--sheet" && i + 1 < argc) {
      sheet = argv[++i];
    } else if (a == "--only" && i + 1 < argc) {
      only = "," + std::string(argv[++i]) + ",";
    } else if (a == "--scale" && i + 1 < argc) {
      scale = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--out DIR] [--sheet FILE.png] [--scale N] [--only A,B]\n", argv[0]);
      return 2;
    }
  }
  std::vector<std::pair<std::string, std::vector<unsigned char>>> drawn;
  for (const FlagDef& f : Flags()) {
    Canvas cv(kWhite);
    f.draw(cv);
    drawn.emplace_back(f.name, cv.Resolve());
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  for (const auto& [name, px] : drawn) {
    std::string path = out + "/" + name + ".png";
    if (!WritePng(path, kW, kH, px)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  std::printf("%zu flags written to %s\n", drawn.size(), out.c_str());
  if (!sheet.empty()) {
    if (!only.empty())
      std::erase_if(drawn, [&](const auto& f) { return only.find("," + f.first + ",") == std::string::npos; });
    if (!WriteSheet(sheet, drawn, scale)) {
      std::fprintf(stderr, "cannot write %s\n", sheet.c_str());
      return 1;
    }
    std::printf("contact sheet written to %s\n", sheet.c_str());
  }
  return 0;
}
