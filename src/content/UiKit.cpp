#include "content/UiKit.h"

#include "content/sounds.h"
#include "platform/audio.h"

namespace content::ui {

fl::GameObject* Canvas(fl::Engine& e, const std::string& name) {
  fl::GameObject* c = e.NewObject(name);
  c->Add<fl::Canvas>();
  c->Add<fl::RectTransform>();
  return c;
}

fl::GameObject* Node(fl::GameObject* parent, const std::string& name, const Rect& r) {
  fl::GameObject* o = fl::E().NewObject(name, parent);
  o->Add<fl::RectTransform>().Set(r.anchorMin, r.anchorMax, r.pos, r.size, r.pivot);
  return o;
}

fl::Image& Panel(fl::GameObject* parent, const std::string& name, const Rect& r, fl::Color c, float radius) {
  auto& img = Node(parent, name, r)->Add<fl::Image>();
  img.color = c;
  img.cornerRadius = radius;
  return img;
}

fl::Text& Label(fl::GameObject* parent, const std::string& name, const Rect& r, const std::string& text, float fontSize,
                fl::Color c, fl::TextAlign align) {
  auto& t = Node(parent, name, r)->Add<fl::Text>(text);
  t.fontSize = fontSize;
  t.color = c;
  t.align = align;
  return t;
}

fl::Button& ButtonWithLabel(fl::GameObject* parent, const std::string& name, const Rect& r, const std::string& caption,
                            fl::Color c, std::function<void()> onClick, float fontSize) {
  fl::Image& bg = Panel(parent, name, r, c, r.size.y * 0.3f);
  fl::GameObject* o = bg.owner();
  Label(o, "Caption", Fill(), caption, fontSize);
  // Every button answers a press with a soft tap.
  auto& tap = o->Add<fl::AudioSource>(SoundClip("tap"));
  auto& b = o->Add<fl::Button>();
  b.onClick = [tapRef = fl::Ref<fl::AudioSource>(&tap), onClick = std::move(onClick)] {
    if (tapRef) tapRef->Play();
    onClick();
  };
  return b;
}

fl::CanvasGroup& Group(fl::GameObject* o, float alpha) {
  auto& g = o->Add<fl::CanvasGroup>();
  g.alpha = alpha;
  return g;
}

fl::Image& CoinIcon(fl::GameObject* parent, const std::string& name, const Rect& r) {
  fl::Image& img = Panel(parent, name, r, palette::Gold);
  img.circle = true;
  // A glint off the centre, so that a spinning coin is seen to spin.
  const float d = r.size.x;
  Panel(img.owner(), "Glint", At(0.5f, 0.5f, {-0.2f * d, 0.2f * d}, {0.28f * d, 0.28f * d}),
        fl::Color{1, 0.97f, 0.8f, 1})
      .circle = true;
  return img;
}

}  // namespace content::ui
