#include "match/CanvasFade.h"

#include "platform/engine.h"

namespace game {

// The alpha is not clamped: the last step may overshoot 1 or 0 a little, and
// a second fade on the same group runs alongside the first.
fl::Routine EnableC(fl::Ref<fl::CanvasGroup> en, float time) {
  if (!en) co_return;
  en->gameObject().SetActive(true);
  float a = 0;
  do {
    a += fl::E().time.deltaTime / time;
    if (!en) co_return;
    en->alpha = a;
    co_await fl::NextFrame{};
  } while (a < 1);
}

fl::Routine DisableC(fl::Ref<fl::CanvasGroup> dis, float time) {
  float a = 1;
  do {
    a -= fl::E().time.deltaTime / time;
    if (!dis) co_return;
    dis->alpha = a;
    co_await fl::NextFrame{};
  } while (a > 0);
  if (dis) dis->gameObject().SetActive(false);
}

}  // namespace game
