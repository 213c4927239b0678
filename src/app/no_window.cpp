#include "platform/backend.h"

namespace fl {
// Defines the native backend factory to yield null, so callers must handle having none.
std::unique_ptr<Backend> CreateNativeBackend() { return nullptr; }
}  // namespace fl
