// Resources loaded by path from the assets folder: text, images, folders of
// images. Paths are relative to the assets root and may not leave it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace fl {

struct ImageData {
  std::string name;  // resource path without extension
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  unsigned gpuId = 0;  // owned by the window backend
};
using ImageRef = std::shared_ptr<ImageData>;

class Resources {
 public:
  static void SetRoot(std::string root);
  static const std::string& Root();
  // Text resource: `path` with or without an extension (".txt" is tried).
  static bool LoadText(const std::string& path, std::string& out);
  // One image (PNG), by path without extension; none when absent.
  static ImageRef LoadImage(const std::string& path);
  // Every image directly under `folder`, in name order; the names of files
  // that would not decode go to `unreadable`.
  static std::vector<ImageRef> LoadAllImages(const std::string& folder, std::vector<std::string>* unreadable = nullptr);
  // The whole of a file (a full path, as Resolve gives), as bytes.
  static bool ReadFile(const std::string& full, std::string& out);
  // Resolves a resource path inside the root; empty when it would leave it.
  static std::string Resolve(const std::string& path);
};

}  // namespace fl
