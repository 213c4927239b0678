#include "effects/TextMove.h"

#include "platform/ui.h"

namespace game {

void TextMove::Started() { pos = gameObject().localPosition(); }

void TextMove::MouseDown() { MoveBy({0, -kPressDrop}); }

void TextMove::MouseUp() { MoveBy({0, 0}); }

void TextMove::MoveBy(fl::Vec2 shift) {
  if (auto* rt = gameObject().Get<fl::RectTransform>(); rt && rt->drivesPosition)
    rt->SetOffset(shift);
  else
    gameObject().SetLocalPosition(pos + fl::Vec3{shift.x, shift.y, 0});
}

}  // namespace game
