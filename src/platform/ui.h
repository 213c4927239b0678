// The UI model: a screen canvas with a portrait reference resolution,
// rectangles, text, images, canvas groups and buttons. World positions of
// screen-canvas objects are screen pixels from the lower left.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/resources.h"

namespace fl {

struct Input;
class UiSystem;

// Root of a UI tree. A screen canvas scales its reference resolution to fit
// the screen; a world canvas lives in the 3D world (name panels).
class Canvas : public Component {
 public:
  bool worldSpace = false;
  // A world canvas nearer the camera than this fades out (gone at half the
  // distance), so a panel passing the lens never covers the view; 0 keeps it.
  float fadeNear = 0;
  // A world canvas farther than this is not drawn, and it fades in over the
  // last 30% of the way there; 0 keeps it at any distance.
  float fadeFar = 0;
  float referenceWidth = 540, referenceHeight = 960;
  int sortOrder = 0;
  float scaleFactor = 1;  // screen pixels per canvas unit, from the last layout
  void OnAttached() override;
  void OnDestroying() override;
};

class RectTransform : public Component {
 public:
  Vec2 anchorMin{0.5f, 0.5f}, anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition;  // pivot offset from the anchor reference point
  Vec2 sizeDelta{100, 100};

  // Places the rectangle; the next layout pass moves the object there.
  void Set(Vec2 aMin, Vec2 aMax, Vec2 pos, Vec2 size, Vec2 piv = {0.5f, 0.5f});
  void MarkDirty();
  void OnAttached() override { MarkDirty(); }
  // Size of the rectangle in canvas units, as of the last layout.
  Vec2 rectSize() const { return size_; }
  // Corners of the rectangle in world space (screen pixels on a screen canvas).
  void WorldCorners(Vec3& lowerLeft, Vec3& upperRight) const;
  bool dirty = true;
  // False for objects that code moves itself (flying coins): layout then
  // only sizes them.
  bool drivesPosition = true;
  // Added to the laid-out position, so a motion effect moves an element
  // without taking its place away from the layout.
  // Setting it moves the element at once by the change.
  Vec2 offset;
  void SetOffset(Vec2 o);

 private:
  friend class UiSystem;
  Vec2 size_{100, 100};
};

enum class TextAlign { Left, Center, Right };

class Text : public Component {
 public:
  // The initial string is scene data: setting it here is not traced.
  explicit Text(std::string initial = {}) : text_(std::move(initial)) {}
  const std::string& text() const { return text_; }
  // Sets the string; every call is traced, even to the same value.
  void SetText(const std::string& s);
  float fontSize = 32;
  Color color{1, 1, 1, 1};
  TextAlign align = TextAlign::Center;
  bool outline = true;

 private:
  std::string text_;
};

class Image : public Component {
 public:
  ImageRef sprite;  // none: a plain rectangle in `color`
  Color color{1, 1, 1, 1};
  float cornerRadius = 0;  // rounded rectangle, canvas units
  bool circle = false;
};

// Multiplies the alpha of everything below it.
class CanvasGroup : public Component {
 public:
  float alpha = 1;
};

class Button : public Component {
 public:
  std::function<void()> onClick;
  bool interactable = true;
  bool pressed = false;  // pointer went down on it and is still held
  // The element's pointer events: pressed on it, and that press released.
  std::function<void()> onPress, onRelease;
};

// An on-screen touch joystick. A press inside its rectangle that lands on no
// button brings the pad under the thumb (it rests, dimmed, where the layout
// puts it); dragging moves the knob up to `radius` canvas units from the
// pad's centre. The axes "Horizontal" and "Vertical" are the knob's offset
// over the radius, -1..1 each, inside the unit disc. The state is fixed once
// a frame with the input, so physics steps and per-frame callbacks read the
// same press.
class Joystick : public Component {
 public:
  float radius = 90;       // canvas units
  float deadZone = 0.08f;  // share of the radius read as centred
  ObjectRef pad;           // moved under the thumb; a canvas group here shows it held or resting
  ObjectRef knob;          // a child of the pad, moved with the thumb
  float restAlpha = 0.35f, heldAlpha = 0.9f;

  bool pressed() const { return pressed_; }
  // The thumb came off in this frame (a press and release in one frame too).
  bool released() const { return released_; }
  Vec2 value() const { return value_; }
  // "Horizontal" or "Vertical"; any other name reads 0.
  float GetAxis(const std::string& name) const;

  // The radius in screen pixels, at the canvas's last layout.
  float radiusPixels() const;
  // The scene's joystick: the first active one, else the first inactive one, or none.
  static Joystick* Find();

  // Once a frame, when the frame's input is fixed.
  void Update(const Input& in, UiSystem& ui);

  void OnAttached() override;
  void OnDestroying() override;

 private:
  void Release();
  bool pressed_ = false, released_ = false;
  Vec2 centre_;  // screen pixels, where the thumb went down
  Vec2 value_;
};

// One immediate-mode label of this frame's GUI pass.
struct GuiLabel {
  float x, y, w, h;  // pixels, from the upper left as GUI passes measure them
  std::string text;
  Color color{1, 1, 1, 1};
  float fontSize = 0;  // pixels; 0: the GUI's own size
};

class UiSystem {
 public:
  // Lays out every canvas for the screen size: dirty rectangles are moved to
  // their anchored place.
  void Layout(int screenW, int screenH);
  // Turns this frame's presses and releases into button clicks.
  void DispatchPointer(const Input& in);
  // `click NAME` from a script: press and release at the centre of the named
  // active object. False when there is none, or when it is a button that a
  // press at its centre would not land on (not interactable, covered); the
  // press is made all the same.
  bool ScriptedClick(const std::string& name, Input& in);
  // Topmost active, interactable button under a screen point.
  Button* ButtonAt(Vec2 screen);
  // Centre of an object's rectangle in screen pixels.
  bool ScreenCenter(GameObject* o, Vec2& out);
  // Product of the canvas group alphas from the object up.
  static float EffectiveAlpha(const GameObject* o);

  void BeginGui() { labels.clear(); }
  void Label(float x, float y, float w, float h, const std::string& text, Color c = {1, 1, 1, 1}, float fontSize = 0) {
    labels.push_back({x, y, w, h, text, c, fontSize});
  }
  std::vector<GuiLabel> labels;

  // The frame's press, drag and release into every active joystick.
  void UpdateJoysticks(const Input& in);

  std::vector<Canvas*> canvases;
  std::vector<Joystick*> joysticks;
  int lastW = 0, lastH = 0;
  bool anyDirty = true;  // some rectangle changed since the last layout

 private:
  void LayoutTree(GameObject* o, Vec2 parentSize, Vec2 parentPivot, bool force);
  Ref<Button> pressed_;
};

}  // namespace fl
