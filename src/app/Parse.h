// Reading the words and numbers of the command line and of scripts, and
// writing numbers back as scripts hold them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// The words of a line, split at white space as the C locale has it.
std::vector<std::string> Words(const std::string& line);
// Decimal digits with an optional minus, nothing else: no blanks either
// side, no plus, no hex.
bool ParseInt(const std::string& s, int64_t lo, int64_t hi, int64_t& out);
// A finite decimal number: an optional sign, digits with at most one point,
// an optional exponent. No hex, no "nan" or "inf"; a value too small for a
// float reads as 0, one too large is refused.
bool ParseFloat(const std::string& s, float& out);
// The shortest text that reads back as the same float.
std::string FloatText(float v);

}  // namespace app
