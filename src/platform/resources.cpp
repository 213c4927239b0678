/*
 * Finds files under the assets root, reads them whole and decodes PNG images. Lookups by resource
 * path go through Resolve, whose empty result means the path is refused. Both image loaders end in
 * LoadPng, which shares one ImageData per full path, so a caller that alters an image alters it
 * for all its holders.
 */
#include "platform/resources.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO_WARNINGS
#include <stb/stb_image.h>

namespace fl {

namespace fs = std::filesystem;

namespace {
std::string& RootRef() {
  static std::string root = "assets";
  return root;
}
std::map<std::string, ImageRef>& ImageCache() {
  static std::map<std::string, ImageRef> cache;
  return cache;
}
}  // namespace

void Resources::SetRoot(std::string root) {
  RootRef() = std::move(root);
  // The cache goes with the old root; images already handed out live on through their shared
  // pointers.
  ImageCache().clear();
}
const std::string& Resources::Root() { return RootRef(); }

std::string Resources::Resolve(const std::string& path) {
  // Normalising first lets inner steps cancel out: "a/../b" becomes "b" and is accepted, while
  // "a/../../b" becomes "../b" and is refused.
  fs::path rel = fs::path(path).lexically_normal();
  if (rel.is_absolute() || (!rel.empty() && *rel.begin() == "..")) return {};
  return (fs::path(Root()) / rel).string();
}

bool Resources::LoadText(const std::string& path, std::string& out) {
  // The exact name wins over the one with ".txt" added; a candidate that cannot be read falls
  // through to the next.
  for (const std::string& cand : {path, path + ".txt"}) {
    std::string full = Resolve(cand);
    if (full.empty() || !fs::is_regular_file(full)) continue;
    if (ReadFile(full, out)) return true;
  }
  return false;
}

// With stdio rather than streams: streams bring the whole locale library
// into the browser build, a tenth of its download.
bool Resources::ReadFile(const std::string& full, std::string& out) {
  std::FILE* f = std::fopen(full.c_str(), "rb");
  if (!f) return false;
  out.clear();
  char buf[1 << 14];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  // fread returns 0 both at the end and on an error, and only ferror tells them apart. After an
  // error `out` may hold the part read so far.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

static ImageRef LoadPng(const std::string& full, const std::string& name) {
  auto& cache = ImageCache();
  if (auto it = cache.find(full); it != cache.end()) return it->second;
  int w, h, n;
  // The final 4 asks for RGBA whatever the file holds, which is why the copy below takes w * h * 4
  // bytes. A failed decode is not cached, so the next request tries again.
  unsigned char* px = stbi_load(full.c_str(), &w, &h, &n, 4);
  if (!px) return nullptr;
  auto img = std::make_shared<ImageData>();
  img->name = name;
  img->width = w;
  img->height = h;
  img->rgba.assign(px, px + static_cast<size_t>(w) * h * 4);
  stbi_image_free(px);
  cache[full] = img;
  return img;
}

ImageRef Resources::LoadImage(const std::string& path) {
  std::string full = Resolve(path + ".png");
  if (full.empty() || !fs::is_regular_file(full)) return nullptr;
  return LoadPng(full, path);
}

std::vector<ImageRef> Resources::LoadAllImages(const std::string& folder, std::vector<std::string>* unreadable) {
  std::vector<ImageRef> out;
  std::string full = Resolve(folder);
  std::error_code ec;
  if (full.empty() || !fs::is_directory(full, ec)) return out;
  std::vector<fs::path> files;
  for (auto& entry : fs::directory_iterator(full, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".png") files.push_back(entry.path());
  // Directory iteration has no set order, so the sort is what makes the result repeatable.
  std::sort(files.begin(), files.end());
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  for (auto& p : files)
    if (ImageRef img = LoadPng(p.string(), prefix + p.stem().string())) out.push_back(img);
    else if (unreadable) unreadable->push_back(p.filename().string());
  return out;
}

}  // namespace fl
