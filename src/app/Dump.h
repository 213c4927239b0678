// The scene tree as JSON, for people and tests.
#pragma once

#include <string>

#include "platform/engine.h"

namespace app {

std::string DumpScene(fl::Engine& e);

}  // namespace app
