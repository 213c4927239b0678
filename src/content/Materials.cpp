#include "content/Content.h"

namespace content {

const std::vector<fl::MaterialRef>& LayerMaterials() {
  // The first and the third are the gentlest colours: a first match starts
  // on one of them. None is the pale blue of the sky, so a layer never
  // melts into the background.
  static const std::vector<fl::MaterialRef> mats = [] {
    auto make = [](const char* name, fl::Color c) {
      auto m = std::make_shared<fl::Material>();
      m->name = name;
      m->color = c;
      return m;
    };
    return std::vector<fl::MaterialRef>{
        make("Mint", {0.36f, 0.85f, 0.62f, 1}),  make("Coral", {1.0f, 0.49f, 0.42f, 1}),
        make("Lilac", {0.70f, 0.52f, 0.95f, 1}), make("Lemon", {1.0f, 0.84f, 0.30f, 1}),
        make("Ocean", {0.20f, 0.40f, 0.90f, 1}),
    };
  }();
  return mats;
}

void ConfigurePhysics(fl::PhysicsWorld& p) {
  // Start from nothing colliding, then allow what the game needs.
  for (int a = 0; a < 32; ++a)
    for (int b = 0; b < 32; ++b) p.SetLayersCollide(a, b, false);
  const int character = 15;
  for (int ground : {0, 9, 11, 12, 13, character}) p.SetLayersCollide(character, ground, true);
  // Car bodies meet the floor, the chunks and each other.
  for (int other : {0, 8, 9, 11, 12, 13}) p.SetLayersCollide(8, other, true);
}

}  // namespace content
