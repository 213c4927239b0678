/*
 * Lays out the UI trees, finds the button under a point and turns pointer input into button
 * callbacks and joystick axes. Canvases and joysticks register themselves with the engine's
 * UiSystem when attached and leave it when destroyed. Changes to a rectangle only mark it dirty;
 * Layout later walks each canvas from the root down, since a child's place depends on its parent's
 * size and pivot. Hit tests use the sizes and positions of the last layout.
 */
#include "platform/ui.h"

#include <algorithm>
#include <cstdio>

#include "platform/engine.h"
#include "platform/input.h"

namespace fl {

void Canvas::OnAttached() {
  E().ui->canvases.push_back(this);
  E().ui->anyDirty = true;
}
// The system holds plain pointers, so a canvas must leave the list before it dies.
void Canvas::OnDestroying() { std::erase(E().ui->canvases, this); }

void RectTransform::MarkDirty() {
  dirty = true;
  // Both flags are needed: anyDirty makes Layout run at all, dirty tells it which rectangle to
  // place again.
  if (Engine* e = Engine::Current()) e->ui->anyDirty = true;
}

void RectTransform::Set(Vec2 aMin, Vec2 aMax, Vec2 pos, Vec2 size, Vec2 piv) {
  anchorMin = aMin;
  anchorMax = aMax;
  anchoredPosition = pos;
  sizeDelta = size;
  pivot = piv;
  MarkDirty();
}

void RectTransform::SetOffset(Vec2 o) {
  if (o == offset) return;
  if (drivesPosition) {
    Vec3 lp = owner()->localPosition();
    // Moves by the change alone: going from offset 10 to 4 shifts x by -6. Layout adds the same
    // offset, so the rectangle need not be marked dirty.
    owner()->SetLocalPosition({lp.x + o.x - offset.x, lp.y + o.y - offset.y, lp.z});
  }
  offset = o;
}

void RectTransform::WorldCorners(Vec3& ll, Vec3& ur) const {
  // Local space has the pivot at its origin: a width of 100 with pivot 0.25 runs from -25 to 75.
  Vec2 lo{-pivot.x * size_.x, -pivot.y * size_.y};
  Vec2 hi{(1 - pivot.x) * size_.x, (1 - pivot.y) * size_.y};
  // One walk up the tree for all four corners (TransformPoint would walk it each time).
  Vec3 wp, ws;
  Quat wr;
  owner()->WorldTRS(wp, wr, ws);
  auto at = [&](float x, float y) { return wr * Scale(ws, Vec3{x, y, 0}) + wp; };
  Vec3 c[4] = {at(lo.x, lo.y), at(hi.x, lo.y), at(lo.x, hi.y), at(hi.x, hi.y)};
  // The result is the box around all four corners, so a rotated rectangle reports more than its
  // own area.
  ll = ur = c[0];
  for (const Vec3& p : c) {
    ll = {std::min(ll.x, p.x), std::min(ll.y, p.y), std::min(ll.z, p.z)};
    ur = {std::max(ur.x, p.x), std::max(ur.y, p.y), std::max(ur.z, p.z)};
  }
}

void Text::SetText(const std::string& s) {
  text_ = s;
  if (Engine* e = Engine::Current()) e->trace.Write("text", JsonObject().Add("object", owner()->name).Add("text", s));
}

float UiSystem::EffectiveAlpha(const GameObject* o) {
  float a = 1;
  // Starts with the object's own group: 0.5 under a parent of 0.5 gives 0.25.
  for (; o; o = o->parent())
    if (auto* g = o->Get<CanvasGroup>()) a *= g->alpha;
  return a;
}

void UiSystem::Layout(int w, int h) {
  bool screenChanged = w != lastW || h != lastH;
  if (!screenChanged && !anyDirty) return;
  anyDirty = false;
  lastW = w;
  lastH = h;
  for (Canvas* c : canvases) {
    GameObject* root = c->owner();
    if (c->worldSpace) {
      auto* rt = root->Get<RectTransform>();
      Vec2 size = rt ? rt->sizeDelta : Vec2{100, 100};
      if (rt) rt->size_ = size;
      for (GameObject* ch : root->children()) LayoutTree(ch, size, rt ? rt->pivot : Vec2{0.5f, 0.5f}, screenChanged);
      continue;
    }
    // The smaller ratio keeps the whole reference area on screen, and the other direction gets the
    // spare room. On 1080x2400 with a 540x960 reference, s is min(2, 2.5) = 2 and the canvas
    // measures 540x1200 units.
    float s = std::min(w / c->referenceWidth, h / c->referenceHeight);
    // A screen of no size would otherwise lead to a division by zero below.
    if (s <= 0) s = 1;
    bool force = screenChanged || c->scaleFactor != s;
    c->scaleFactor = s;
    Vec2 size{w / s, h / s};
    if (force || root->localPosition() != Vec3{w * 0.5f, h * 0.5f, 0}) {
      root->SetLocalPosition({w * 0.5f, h * 0.5f, 0});
      root->SetLocalScale({s, s, 1});
    }
    if (auto* rt = root->Get<RectTransform>()) {
      // The root fills the screen whatever its own anchors say, and LayoutTree never visits it, so
      // its size, pivot and dirty flag are settled here.
      rt->size_ = size;
      rt->pivot = {0.5f, 0.5f};
      rt->dirty = false;
    }
    for (GameObject* ch : root->children()) LayoutTree(ch, size, {0.5f, 0.5f}, force);
  }
}

// P and pp are the parent's size and pivot. An object without a RectTransform hands them on
// unchanged, so its children are laid out against the nearest rectangle above.
void UiSystem::LayoutTree(GameObject* o, Vec2 P, Vec2 pp, bool force) {
  auto* rt = o->Get<RectTransform>();
  Vec2 mySize = P, myPivot = pp;
  bool childForce = force;
  if (rt) {
    if (rt->dirty || force) {
      // The parent's lower left corner, measured from its pivot, where local positions start. For
      // a 540 wide parent with pivot 0.5 it is x = -270; anchors 0 and 1 then span -270 to 270,
      // and a sizeDelta of -40 makes the width 500.
      Vec2 base{-pp.x * P.x, -pp.y * P.y};
      Vec2 amin{base.x + rt->anchorMin.x * P.x, base.y + rt->anchorMin.y * P.y};
      Vec2 amax{base.x + rt->anchorMax.x * P.x, base.y + rt->anchorMax.y * P.y};
      rt->size_ = {amax.x - amin.x + rt->sizeDelta.x, amax.y - amin.y + rt->sizeDelta.y};
      Vec2 ref{amin.x + (amax.x - amin.x) * rt->pivot.x, amin.y + (amax.y - amin.y) * rt->pivot.y};
      Vec3 lp = o->localPosition();
      if (rt->drivesPosition)
        o->SetLocalPosition(
            {ref.x + rt->anchoredPosition.x + rt->offset.x, ref.y + rt->anchoredPosition.y + rt->offset.y, lp.z});
      // Children are placed from this size and pivot, so they must follow even when they are not
      // dirty themselves.
      childForce = true;
      rt->dirty = false;
    }
    mySize = rt->size_;
    myPivot = rt->pivot;
  }
  for (GameObject* ch : o->children()) LayoutTree(ch, mySize, myPivot, childForce);
}

bool UiSystem::ScreenCenter(GameObject* o, Vec2& out) {
  auto* rt = o->Get<RectTransform>();
  if (!rt) {
    Vec3 p = o->position();
    out = {p.x, p.y};
    return true;
  }
  Vec3 ll, ur;
  rt->WorldCorners(ll, ur);
  out = {(ll.x + ur.x) * 0.5f, (ll.y + ur.y) * 0.5f};
  return true;
}

Button* UiSystem::ButtonAt(Vec2 p) {
  std::vector<Canvas*> order = canvases;
  // Stable, so canvases with equal sortOrder keep the order in which they were attached.
  std::stable_sort(order.begin(), order.end(), [](Canvas* a, Canvas* b) { return a->sortOrder < b->sortOrder; });
  Button* hit = nullptr;
  for (Canvas* c : order) {
    if (c->worldSpace || !c->owner()->activeInHierarchy()) continue;
    std::vector<GameObject*> stack{c->owner()};
    // Depth-first in draw order: later objects are drawn on top.
    std::vector<GameObject*> ordered;
    while (!stack.empty()) {
      GameObject* o = stack.back();
      stack.pop_back();
      if (!o->activeInHierarchy()) continue;
      ordered.push_back(o);
      // Pushed in reverse so that the first child is popped first, which puts parents before
      // children and siblings in their own order.
      for (auto it = o->children().rbegin(); it != o->children().rend(); ++it) stack.push_back(*it);
    }
    for (GameObject* o : ordered) {
      auto* b = o->Get<Button>();
      auto* rt = o->Get<RectTransform>();
      if (!b || !rt || !b->interactable || o->destroyed()) continue;
      Vec3 ll, ur;
      rt->WorldCorners(ll, ur);
      // No early exit: a later hit replaces an earlier one, so the topmost button wins.
      if (p.x >= ll.x && p.x <= ur.x && p.y >= ll.y && p.y <= ur.y) hit = b;
    }
  }
  return hit;
}

void UiSystem::DispatchPointer(const Input& in) {
  // The press is handled before the release, so a tap that begins and ends within one frame still
  // clicks.
  if (in.mouseDown) {
    Button* b = ButtonAt(in.mousePosition);
    pressed_ = Ref<Button>(b);
    if (b) {
      b->pressed = true;
      if (b->onPress) b->onPress();
    }
  }
  if (in.mouseUp) {
    Button* b = pressed_.get();
    pressed_ = nullptr;
    if (b) {
      b->pressed = false;
      if (b->onRelease) b->onRelease();
      // onRelease runs wherever the pointer comes up; a click also needs the release to land on
      // the button that was pressed.
      if (ButtonAt(in.mousePosition) == b && b->owner()->activeInHierarchy() && b->onClick) b->onClick();
    }
  }
}

// ---------------------------------------------------------------- joystick

void Joystick::OnAttached() { E().ui->joysticks.push_back(this); }
void Joystick::OnDestroying() { std::erase(E().ui->joysticks, this); }

Joystick* Joystick::Find() {
  // An active one first; else one waiting under a hidden HUD, which a driver
  // that starts before the HUD shows still has to find.
  Joystick* waiting = nullptr;
  for (Joystick* j : E().ui->joysticks) {
    if (j->owner()->destroyed()) continue;
    if (j->owner()->activeInHierarchy()) return j;
    if (!waiting) waiting = j;
  }
  return waiting;
}

float Joystick::radiusPixels() const {
  // Canvas units to screen pixels: the scale of the canvas above.
  float scale = 1;
  for (GameObject* o = owner(); o; o = o->parent())
    if (auto* c = o->Get<Canvas>()) {
      scale = c->scaleFactor;
      break;
    }
  // Never below one pixel, as Update divides by it.
  return std::max(radius * scale, 1.f);
}

float Joystick::GetAxis(const std::string& name) const {
  if (name == "Horizontal") return value_.x;
  if (name == "Vertical") return value_.y;
  return 0;
}

void Joystick::Release() {
  pressed_ = false;
  value_ = {};
  if (GameObject* p = pad.get()) {
    if (auto* rt = p->Get<RectTransform>()) {
      rt->drivesPosition = true;  // back to its resting place at the next layout
      rt->MarkDirty();
    }
    if (auto* g = p->Get<CanvasGroup>()) g->alpha = restAlpha;
  }
  if (GameObject* k = knob.get()) k->SetLocalPosition({});
}

void Joystick::Update(const Input& in, UiSystem& ui) {
  released_ = false;
  if (!owner()->activeInHierarchy()) {
    // Being hidden ends the press without setting released_, so released() does not report a
    // lifted thumb.
    if (pressed_) Release();
    return;
  }
  if (!pressed_ && in.mouseDown) {
    auto* zone = owner()->Get<RectTransform>();
    Vec3 ll, ur;
    if (zone) zone->WorldCorners(ll, ur);
    // Uses the point where the press began, as the pointer may have moved on within the frame.
    const Vec2 p = in.downPosition;
    const bool inside = !zone || (p.x >= ll.x && p.x <= ur.x && p.y >= ll.y && p.y <= ur.y);
    if (inside && !ui.ButtonAt(p)) {
      pressed_ = true;
      centre_ = p;
      if (GameObject* pd = pad.get()) {
        // Keeps layout from pulling the pad back to its resting place while it is held; Release
        // hands it back.
        if (auto* rt = pd->Get<RectTransform>()) rt->drivesPosition = false;
        pd->SetPosition({p.x, p.y, pd->position().z});
        if (auto* g = pd->Get<CanvasGroup>()) g->alpha = heldAlpha;
      }
    }
  }
  if (!pressed_) return;
  const float rPx = radiusPixels();
  Vec2 off = (in.mousePosition - centre_) / rPx;
  const float len = off.Length();
  // Clamps to the unit disc. With a radius of 180 pixels, a drag of 270 to the right gives 1.5,
  // cut to 1. A drag of 9 gives 0.05, which a dead zone of 0.08 reads as zero although the knob
  // still moves.
  if (len > 1) off = off / len;
  value_ = len < deadZone ? Vec2{} : off;
  if (GameObject* k = knob.get()) k->SetLocalPosition({off.x * radius, off.y * radius, 0});
  if (!in.mouseHeld) {
    // Release clears value_, so in the frame of the release the axes already read 0 while
    // released() is true.
    released_ = true;
    Release();
  }
}

void UiSystem::UpdateJoysticks(const Input& in) {
  for (size_t i = 0; i < joysticks.size(); ++i) joysticks[i]->Update(in, *this);
}

bool UiSystem::ScriptedClick(const std::string& name, Input& in) {
  GameObject* o = E().FindObject(name);
  Vec2 c;
  if (!o || !ScreenCenter(o, c)) return false;
  // A button must be the one a press there lands on; anything else is a
  // tap on its centre.
  auto* b = o->Get<Button>();
  // Asked before the press is applied; an object without a Button always counts as pressable.
  const bool pressable = !b || ButtonAt(c) == b;
  InputEvent down{InputEvent::Kind::Down, c, {}}, up{InputEvent::Kind::Up, c, {}};
  in.Apply(down);
  in.Apply(up);
  return pressable;
}

}  // namespace fl
