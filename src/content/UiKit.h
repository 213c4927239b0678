// Small builders for the scenes' UI: rectangles, panels, labels, buttons.
#pragma once

#include <functional>
#include <string>

#include "platform/engine.h"
#include "platform/ui.h"

namespace content::ui {

struct Rect {
  fl::Vec2 anchorMin{0.5f, 0.5f}, anchorMax{0.5f, 0.5f};
  fl::Vec2 pos{}, size{100, 100};
  fl::Vec2 pivot{0.5f, 0.5f};
};
// Anchored at one point of the parent (0..1 each way), `pos` from there.
inline Rect At(float ax, float ay, fl::Vec2 pos, fl::Vec2 size) { return {{ax, ay}, {ax, ay}, pos, size}; }
// Stretched over the whole parent.
inline Rect Fill() { return {{0, 0}, {1, 1}, {}, {0, 0}}; }

namespace palette {
inline constexpr fl::Color Ink{0.13f, 0.14f, 0.22f, 1};
inline constexpr fl::Color White{1, 1, 1, 1};
inline constexpr fl::Color Shade{0.08f, 0.09f, 0.16f, 0.72f};
inline constexpr fl::Color Gold{1.0f, 0.79f, 0.18f, 1};
// Button colours: white captions on them contrast at least 4.5 to 1 (by
// relative luminance), as every text on the screens does with what lies
// under it.
inline constexpr fl::Color Green{0.10f, 0.52f, 0.28f, 1};
inline constexpr fl::Color Blue{0.12f, 0.42f, 0.86f, 1};
inline constexpr fl::Color Orange{0.78f, 0.29f, 0.02f, 1};
inline constexpr fl::Color Pink{0.84f, 0.18f, 0.38f, 1};
inline constexpr fl::Color ButtonGrey{0.40f, 0.43f, 0.50f, 1};  // a button that cannot do its job now
// Quiet text on dark screens.
inline constexpr fl::Color Grey{0.55f, 0.58f, 0.66f, 1};
// Quiet text on the white card.
inline constexpr fl::Color CardGrey{0.36f, 0.38f, 0.48f, 1};
inline constexpr fl::Color Card{1, 1, 1, 0.96f};
inline constexpr fl::Color Black{0, 0, 0, 1};
}  // namespace palette

fl::GameObject* Canvas(fl::Engine& e, const std::string& name);
fl::GameObject* Node(fl::GameObject* parent, const std::string& name, const Rect& r);
fl::Image& Panel(fl::GameObject* parent, const std::string& name, const Rect& r, fl::Color c, float radius = 0);
fl::Text& Label(fl::GameObject* parent, const std::string& name, const Rect& r, const std::string& text, float fontSize,
                fl::Color c = palette::White, fl::TextAlign align = fl::TextAlign::Center);
// A rounded button with a caption; `onClick` is the operation it calls.
fl::Button& ButtonWithLabel(fl::GameObject* parent, const std::string& name, const Rect& r, const std::string& caption,
                            fl::Color c, std::function<void()> onClick, float fontSize = 34);
fl::CanvasGroup& Group(fl::GameObject* o, float alpha = 1);
// A gold coin disc.
fl::Image& CoinIcon(fl::GameObject* parent, const std::string& name, const Rect& r);

template <class T>
fl::Ref<T> RefTo(T& c) {
  return fl::Ref<T>(&c);
}

// The sound switch, top left: the button shown while sound is on turns it
// off, the other (its note struck through) back on.
void SoundButtons(fl::GameObject* parent, fl::ObjectRef& on, fl::ObjectRef& off, std::function<void()> disable,
                  std::function<void()> enable);
// The black over everything that fades out as a scene comes in; `field`
// gets its group.
fl::GameObject* FadeOverlay(fl::GameObject* canvas, fl::Ref<fl::CanvasGroup>& field);

// A row of `count` chips side by side, centred on the screen's middle: each
// has a slot of up to 160 (a chip 140 wide and a gap of 20) while they fit
// `across`, narrower slots that share it out once they do not, a chip 10
// short of its slot. The ring marks the chosen chip.
inline constexpr float kReferenceWidth = 540;  // the screen the UI is laid out for
inline constexpr float kChipRowMargin = 14;    // kept clear at either side of a row
struct ChipRow {
  float count = 0, step = 0, width = 0;
  Rect Chip(size_t i, float y) const;  // the i-th chip, its centre `y` above the bottom
  Rect Ring(size_t i, float y) const;
  // A caption of `full` size, or smaller in a narrow chip: no more than 27
  // in a chip 118 wide, in proportion in others.
  float CaptionSize(float full) const;
};
ChipRow RowOfChips(size_t count, float across = kReferenceWidth - 2 * kChipRowMargin);
// The row's i-th chip, and under it the gold ring that marks it chosen
// (made first, so it lies beneath); returns the ring.
fl::GameObject* RingedChip(fl::GameObject* parent, const ChipRow& row, size_t i, float y, const std::string& ringName,
                           const std::string& chipName, const std::string& caption, std::function<void()> onClick);

}  // namespace content::ui
