// The storms of tools/hostile (hostile_storm.cpp): peers that cost the
// server by their number or their rate.
#pragma once

#include <string>

struct StormArgs {
  int port = 0;
  double seconds = 5;
  int addresses = 1;     // side by side, 127.0.0.FIRST onwards
  int first = 10;        // the last number of the first address
  double guessRate = 4;  // the server's stated rate, which the guesses are judged by
};

bool IsStorm(const std::string& kind);
int Storm(const std::string& kind, const StormArgs& args);
