/*
 * Shifts an element on press and puts it back on release.
 */
#include "effects/TextMove.h"

#include "platform/ui.h"

namespace game {

// Without a driving layout, MoveBy counts from here, so repeated presses do not add up.
void TextMove::Started() { restPosition_ = gameObject().localPosition(); }

void TextMove::MouseDown() { MoveBy({0, -kPressDrop}); }

void TextMove::MouseUp() { MoveBy({0, 0}); }

void TextMove::MoveBy(fl::Vec2 shift) {
  if (auto* rect = gameObject().Get<fl::RectTransform>(); rect && rect->drivesPosition) rect->SetOffset(shift);
  else gameObject().SetLocalPosition(restPosition_ + fl::Vec3{shift.x, shift.y, 0});
}

}  // namespace game
