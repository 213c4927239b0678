#include "content/looks.h"

#include "content/meshes.h"
#include "platform/engine.h"
#include "platform/render.h"

namespace content {

namespace {
fl::GameObject* SimpleFigure(fl::GameObject& parent, fl::Color body) {
  fl::Engine& e = fl::E();
  fl::GameObject* model = e.NewObject("Model", &parent);
  model->Add<fl::Animator>();
  static fl::MeshRef torso = Sphere(0.35f);
  static fl::MeshRef head = Sphere(0.25f);
  auto mat = std::make_shared<fl::Material>(fl::Material{"Body", body});
  fl::GameObject* t = e.NewObject("Torso", model);
  t->SetLocalPosition({0, 0.55f, 0});
  t->Add<fl::MeshRenderer>(torso, mat).castsShadow = true;
  fl::GameObject* h = e.NewObject("Head", model);
  h->SetLocalPosition({0, 1.1f, 0});
  h->Add<fl::MeshRenderer>(head, mat);
  return model;
}
}  // namespace

fl::GameObject* BuildSkinLook(fl::GameObject& parent, int index) {
  float hue = index / 16.f;
  return SimpleFigure(parent, {0.5f + 0.5f * hue, 0.8f - 0.5f * hue, 0.6f, 1});
}

fl::GameObject* BuildBotLook(fl::GameObject& parent, int variant) {
  return SimpleFigure(parent, {0.6f, 0.6f, 0.65f + 0.1f * variant, 1});
}

}  // namespace content
