#include "content/UiKit.h"

#include <algorithm>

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
  // The corner radius follows the height: a button 100 high gets a radius of 30.
  fl::Image& bg = Panel(parent, name, r, c, r.size.y * 0.3f);
  fl::GameObject* o = bg.owner();
  Label(o, "Caption", Fill(), caption, fontSize);
  // Every button answers a press with a soft tap.
  auto& tap = o->Add<fl::AudioSource>(SoundClip("tap"));
  auto& b = o->Add<fl::Button>();
  // The sound is held through a Ref and tested before use, but onClick is called untested, so
  // callers must pass a non-empty function.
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

void SoundButtons(fl::GameObject* parent, fl::ObjectRef& on, fl::ObjectRef& off, std::function<void()> disable,
                  std::function<void()> enable) {
  on = fl::ObjectRef(ButtonWithLabel(parent, "soundOn", At(0, 1, {70, -70}, {96, 96}), "\xE2\x99\xAA", palette::Blue,
                                     std::move(disable), 46)
                         .owner());
  off = fl::ObjectRef(ButtonWithLabel(parent, "soundOff", At(0, 1, {70, -70}, {96, 96}), "\xE2\x99\xAA",
                                      palette::ButtonGrey, std::move(enable), 46)
                          .owner());
  // A slash over the muted note.
  Panel(off.get(), "Slash", At(0.5f, 0.5f, {}, {70, 8}), palette::White, 4)
      .owner()
      ->SetLocalRotation(fl::Quat::Euler(0, 0, 45));
}

fl::GameObject* FadeOverlay(fl::GameObject* canvas, fl::Ref<fl::CanvasGroup>& field) {
  fl::Image& img = Panel(canvas, "fadeIn", Fill(), palette::Black);
  field = RefTo(Group(img.owner(), 1));
  return img.owner();
}

ChipRow RowOfChips(size_t count, float across) {
  ChipRow row;
  row.count = static_cast<float>(count);
  row.step = std::min(160.f, across / row.count);
  row.width = std::min(140.f, row.step - 10);
  return row;
}

Rect ChipRow::Chip(size_t i, float y) const {
  return At(0.5f, 0, {(static_cast<float>(i) - (count - 1) / 2) * step, y}, {width, 78});
}

Rect ChipRow::Ring(size_t i, float y) const {
  Rect ring = Chip(i, y);
  ring.size = {width + 16, 94};
  return ring;
}

float ChipRow::CaptionSize(float full) const { return std::min(full, width * 27 / 118); }

fl::GameObject* RingedChip(fl::GameObject* parent, const ChipRow& row, size_t i, float y, const std::string& ringName,
                           const std::string& chipName, const std::string& caption, std::function<void()> onClick) {
  fl::Image& ring = Panel(parent, ringName, row.Ring(i, y), palette::Gold, 47);
  ButtonWithLabel(parent, chipName, row.Chip(i, y), caption, palette::Shade, std::move(onClick), row.CaptionSize(30));
  return ring.owner();
}

}  // namespace content::ui
