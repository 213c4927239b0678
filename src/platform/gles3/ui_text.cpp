// UI text: the game's font, its signed-distance-field glyph atlas filled on
// demand (and warmed a few common characters a frame), line measuring, and
// laying out and drawing a text box's lines with a soft dark outline.
#include <algorithm>
#include <cmath>

#include "platform/gles3/gfx.h"
#include "platform/resources.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace fl::gfx {

struct UiRenderer::FontImpl {
  stbtt_fontinfo info;
  float scale = 1;  // font units to base pixels
};

namespace {

constexpr int kPad = 6;                     // SDF padding around a glyph, base pixels
constexpr float kDistScale = 128.f / kPad;  // SDF value per pixel of distance
constexpr float kOutlineReach = 0.2f;       // outline width in SDF units

// Decodes UTF-8; malformed bytes come out as U+FFFD.
std::vector<uint32_t> Utf8(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    int n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1f;
      n = 2;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0f;
      n = 3;
    } else if ((c >> 3) == 30) {
      cp = c & 0x07;
      n = 4;
    } else {
      out.push_back(0xfffd);
      ++i;
      continue;
    }
    if (i + n > s.size()) {
      out.push_back(0xfffd);
      break;
    }
    bool ok = true;
    for (int k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3f);
    }
    out.push_back(ok ? cp : 0xfffd);
    i += ok ? n : 1;
  }
  return out;
}

}  // namespace

UiRenderer::UiRenderer() = default;
UiRenderer::~UiRenderer() = default;

// The font and its glyph atlas, the last part of `Init`.
bool UiRenderer::InitFont(const std::string& fontPath, std::string& error) {
  std::string bytes;
  if (!Resources::ReadFile(fontPath, bytes)) {
    error = "font not found: " + fontPath;
    return false;
  }
  fontData_.assign(bytes.begin(), bytes.end());
  font_ = std::make_unique<FontImpl>();
  if (!stbtt_InitFont(&font_->info, fontData_.data(), stbtt_GetFontOffsetForIndex(fontData_.data(), 0))) {
    error = "unreadable font: " + fontPath;
    return false;
  }
  font_->scale = stbtt_ScaleForPixelHeight(&font_->info, basePx_);
  int asc, desc, gap;
  stbtt_GetFontVMetrics(&font_->info, &asc, &desc, &gap);
  ascent_ = asc * font_->scale;
  descent_ = desc * font_->scale;
  lineGap_ = gap * font_->scale;

  glGenTextures(1, &atlas_);
  MakeClearTexture(atlas_, GL_R8, GL_RED, atlasW_, atlasH_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Glyphs are made when first drawn; the rest of the common characters
  // follow a few a frame once drawing has begun (WarmGlyphs), so that the
  // start does not wait for glyphs its first frame does not show, and no
  // later frame stalls on a new word.
  warmNext_ = 32;
  return true;
}

void UiRenderer::WarmGlyphs(int count) {
  for (; warmNext_ < 127 && count > 0; ++warmNext_)
    if (glyphs_.find(warmNext_) == glyphs_.end()) {
      GlyphFor(warmNext_);
      --count;
    }
}

const UiRenderer::Glyph& UiRenderer::GlyphFor(uint32_t cp) {
  auto it = glyphs_.find(cp);
  if (it != glyphs_.end()) return it->second;
  Glyph g;
  stbtt_fontinfo& fi = font_->info;
  int index = stbtt_FindGlyphIndex(&fi, static_cast<int>(cp));
  if (index == 0 && cp != 0xfffd && cp > 32) {
    Glyph fallback = GlyphFor(0xfffd);  // copied: inserting may move the table
    return glyphs_[cp] = fallback;
  }
  int adv, lsb;
  stbtt_GetGlyphHMetrics(&fi, index, &adv, &lsb);
  g.advance = adv * font_->scale;
  int w = 0, h = 0, xo = 0, yo = 0;
  unsigned char* bmp = stbtt_GetGlyphSDF(&fi, font_->scale, index, kPad, 128, kDistScale, &w, &h, &xo, &yo);
  if (bmp && w > 0 && h > 0) {
    if (penX_ + w + 1 > atlasW_) {
      penX_ = 1;
      penY_ += rowH_ + 1;
      rowH_ = 0;
    }
    if (penY_ + h + 1 > atlasH_) {
      // Full: start over. Text already batched this frame still points at
      // the old places, so draw it first.
      Flush();
      glyphs_.clear();
      penX_ = penY_ = 1;
      rowH_ = 0;
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, atlas_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, penX_, penY_, w, h, GL_RED, GL_UNSIGNED_BYTE, bmp);
    glActiveTexture(GL_TEXTURE0);
    g.u0 = static_cast<float>(penX_) / atlasW_;
    g.v0 = static_cast<float>(penY_) / atlasH_;
    g.u1 = static_cast<float>(penX_ + w) / atlasW_;
    g.v1 = static_cast<float>(penY_ + h) / atlasH_;
    g.x0 = static_cast<float>(xo);
    g.x1 = static_cast<float>(xo + w);
    g.y1 = static_cast<float>(-yo);
    g.y0 = static_cast<float>(-(yo + h));
    g.valid = true;
    penX_ += w + 1;
    rowH_ = std::max(rowH_, h);
  }
  if (bmp) stbtt_FreeSDF(bmp, nullptr);
  return glyphs_[cp] = g;
}

float UiRenderer::MeasureLine(const std::string& s, float size) {
  float k = size / basePx_, x = 0;
  std::vector<uint32_t> cps = Utf8(s);
  for (size_t i = 0; i < cps.size(); ++i) {
    x += GlyphFor(cps[i]).advance * k;
    if (i + 1 < cps.size())
      x += stbtt_GetCodepointKernAdvance(&font_->info, static_cast<int>(cps[i]), static_cast<int>(cps[i + 1])) *
           font_->scale * k;
  }
  return x;
}

void UiRenderer::DrawText(const Xf& xf, float bx0, float by0, float bx1, float by1, const std::string& text, float size,
                          Color color, TextAlign align, bool outline, bool top) {
  if (text.empty() || size <= 0 || color.a <= 0.002f) return;
  float k = size / basePx_;
  float boxW = bx1 - bx0;
  // Lines: explicit breaks, then word wrap at the rectangle's width.
  std::vector<std::vector<uint32_t>> lines;
  std::vector<uint32_t> all = Utf8(text), cur;
  auto width = [&](const std::vector<uint32_t>& l) {
    float x = 0;
    for (uint32_t cp : l) x += GlyphFor(cp).advance * k;
    return x;
  };
  auto pushWrapped = [&](std::vector<uint32_t>& line) {
    if (boxW <= 1 || width(line) <= boxW + 0.5f) {
      lines.push_back(line);
      return;
    }
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i < line.size()) {
      // Take whole words while they fit; a single long word stands alone.
      size_t j = i;
      while (j < line.size() && line[j] != ' ') ++j;
      std::vector<uint32_t> word(line.begin() + i, line.begin() + j);
      std::vector<uint32_t> trial = out;
      if (!trial.empty()) trial.push_back(' ');
      trial.insert(trial.end(), word.begin(), word.end());
      if (!out.empty() && width(trial) > boxW) {
        lines.push_back(out);
        out = word;
      } else {
        out = trial;
      }
      i = j + 1;
    }
    lines.push_back(out);
  };
  for (uint32_t cp : all) {
    if (cp == '\n') {
      pushWrapped(cur);
      cur.clear();
    } else if (cp != '\r') {
      cur.push_back(cp);
    }
  }
  pushWrapped(cur);

  float lineH = (ascent_ - descent_ + lineGap_) * k;
  float blockH = lineH * lines.size() - lineGap_ * k;
  float baseline = top ? by1 - ascent_ * k : (by0 + by1) * 0.5f + blockH * 0.5f - ascent_ * k;
  float reach = outline ? kOutlineReach : 0.f;
  for (const auto& line : lines) {
    float w = width(line);
    float x = align == TextAlign::Left ? bx0 : align == TextAlign::Right ? bx1 - w : (bx0 + bx1 - w) * 0.5f;
    for (size_t i = 0; i < line.size(); ++i) {
      const Glyph& g = GlyphFor(line[i]);
      if (g.valid)
        Quad(xf, x + g.x0 * k, baseline + g.y0 * k, x + g.x1 * k, baseline + g.y1 * k, g.u0, g.v1, g.u1, g.v0, color,
             reach, 0, 0, 2, 0, 0);
      x += g.advance * k;
      if (i + 1 < line.size())
        x += stbtt_GetCodepointKernAdvance(&font_->info, static_cast<int>(line[i]), static_cast<int>(line[i + 1])) *
             font_->scale * k;
    }
    baseline -= lineH;
  }
}

}  // namespace fl::gfx
