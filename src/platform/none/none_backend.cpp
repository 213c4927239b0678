// The build without a window (FLOORLESS_BACKEND=none): no SDL, no GL. The
// app finds no backend and plays headless.
#include "platform/backend.h"

namespace fl {

std::unique_ptr<Backend> CreateNativeBackend() { return nullptr; }

std::string BackendAssetsFolder() { return {}; }

}  // namespace fl
