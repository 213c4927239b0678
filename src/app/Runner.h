// The program: parses the command line, sets the engine up, and runs frames
// in the window or headless.
#pragma once

namespace app {

int Main(int argc, const char* const* argv);

}  // namespace app
