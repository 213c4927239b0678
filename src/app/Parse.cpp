/*
 * Splits text into words and converts numbers both ways, keeping no state; the parsers write `out`
 * only on success, so a refused word leaves the caller's value alone.
 */
#include "app/Parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace app {

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> w;
  size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t\n\v\f\r", at);
    if (at == std::string::npos) return w;
    // The last word may have no blank after it: npos then becomes the line's length.
    size_t end = std::min(line.find_first_of(" \t\n\v\f\r", at), line.size());
    w.push_back(line.substr(at, end - at));
    at = end;
  }
}

bool ParseInt(const std::string& s, int64_t lo, int64_t hi, int64_t& out) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops quietly at the first character it cannot use: "12x" gives 12, and only the
  // end check refuses it.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool ParseFloat(const std::string& s, float& out) {
  size_t i = 0, digits = 0;
  auto isDigit = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  for (; isDigit(i); ++i) ++digits;
  if (i < s.size() && s[i] == '.')
    for (++i; isDigit(i); ++i) ++digits;
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!isDigit(i)) return false;
    while (isDigit(i)) ++i;
  }
  if (i != s.size()) return false;
  double v = std::strtod(s.c_str(), nullptr);
  // Checked while still a double: 1e39 is finite here but beyond float, and casting it would be
  // undefined.
  if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) return false;
  out = static_cast<float>(v);
  return true;
}

std::string FloatText(float v) {
  char buf[32];
  // Nine significant digits bring back every finite float; 0.1f stops at 6, 16777216 at 8.
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
    if (std::strtof(buf, nullptr) == v) break;
  }
  return buf;
}

}  // namespace app
