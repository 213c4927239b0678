// The scene tree as JSON, for people and tests.
#pragma once

#include <string>

#include "platform/engine.h"

namespace app {

std::string DumpScene(fl::Engine& e);

// The class's own name, without its namespaces, from the mangled name
// typeid gives ("N2fl9RigidbodyE" is "Rigidbody").
std::string ClassName(const char* mangled);

}  // namespace app
