/*
 * Loads the flag images once, then answers a request for a bot's flag with a random draw: the
 * upper half of the range goes to six images loaded by name, the lower half to an index into the
 * whole folder. The result is null when that index lies outside the folder's list, as it does when
 * the list is empty.
 */
#include "bots/FlagsAndNames.h"

#include <cstdio>

#include "platform/engine.h"

namespace game {

namespace {
constexpr const char* kFolder = "Flags/32/";
}

void FlagsAndNames::Created() {
  if (isLoaded) return;
  std::vector<std::string> unreadable;
  sprites = fl::Resources::LoadAllImages(kFolder, &unreadable);
  if (!unreadable.empty())
    std::fprintf(stderr, "floorless: %zu flag image%s under %s%s would not load (%s%s); bots will not show %s\n",
                 unreadable.size(), unreadable.size() == 1 ? "" : "s", fl::Resources::Root().c_str(), kFolder,
                 unreadable.front().c_str(), unreadable.size() == 1 ? "" : ", ...",
                 unreadable.size() == 1 ? "it" : "them");
  else if (sprites.empty())
    std::fprintf(stderr, "floorless: no flag images under %s%s; bots will show no flag\n",
                 fl::Resources::Root().c_str(), kFolder);
  us = fl::Resources::LoadImage("Flags/32/United-States");
  uk = fl::Resources::LoadImage("Flags/32/United-Kingdom");
  ru = fl::Resources::LoadImage("Flags/32/Russia");
  ge = fl::Resources::LoadImage("Flags/32/Germany");
  fr = fl::Resources::LoadImage("Flags/32/France");
  ja = fl::Resources::LoadImage("Flags/32/Japan");
  isLoaded = true;
}

fl::ImageRef FlagsAndNames::FlagForDraw(float v, int k) const {
  // The tests run from the top down, so each needs only its lower bound: 0.72 fails the first and
  // stops at uk.
  if (v > 0.75f) return us;
  if (v > 0.70f) return uk;
  if (v > 0.65f) return ge;
  if (v > 0.60f) return ru;
  if (v > 0.55f) return fr;
  // Includes its lower end because SelectFlag sends exactly 0.50 here with k at -1, which would
  // otherwise give null.
  if (v >= 0.50f) return ja;
  return k >= 0 && k < static_cast<int>(sprites.size()) ? sprites[static_cast<size_t>(k)] : nullptr;
}

fl::ImageRef FlagsAndNames::SelectFlag(fl::Random& random) const {
  float v = random.Value();
  // The folder index is drawn only when the folder is asked for.
  if (v < 0.50f) return FlagForDraw(v, random.Range(0, static_cast<int>(sprites.size())));
  return FlagForDraw(v, -1);
}

}  // namespace game
