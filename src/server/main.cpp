/*
 * Turns the command line into settings and runs the server; "help" comes back as an error too, yet
 * exits 0.
 */
#include <cstdio>
#include <string>

#include "server/Server.h"

int main(int argc, char** argv) {
  server::Settings settings;
  std::string error;
  if (!server::ParseSettings(argc, argv, settings, error)) {
    if (error == "help") {
      std::fputs(server::ServerUsage(), stdout);
      return 0;
    }
    std::fprintf(stderr, "floorless-server: %s\n", error.c_str());
    return 2;
  }
  return server::Serve(settings);
}
