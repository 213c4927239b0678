#include <gtest/gtest.h>
#include "platform/engine.h"
TEST(Engine, Builds) { fl::Engine e; e.RunFrame(1/60.f); }
