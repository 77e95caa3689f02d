// Number texts the way the host's runtime writes them.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "session/base/text.h"

namespace nivra::text {

namespace {

// A finite, non-negative double as decimal digits d1 d2 ... (no trailing zeros
// except for zero itself) and the exponent of d1: value = d1.d2d3... x 10^exponent.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// Splits to_chars' scientific output ("4.9e-324", "7e+00") into digits and exponent.
Decimal splitScientific(const char* begin, const char* end) {
  Decimal d;
  const char* p = begin;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') d.digits.push_back(*p);
  }
  if (p != end) std::from_chars(p + (p[1] == '+' ? 2 : 1), end, d.exponent);
  return d;
}

// The shortest digits that read back as `v` (v finite and > 0). When a single digit
// would do, the closest two-digit decimal that still reads back is preferred, which
// is how the host's runtime writes e.g. the smallest subnormal ("4.9E-324").
Decimal shortestDigits(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  Decimal d = splitScientific(buf, r.ptr);
  if (d.digits.size() == 1) {
    auto r2 = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 1);
    double back = 0;
    std::from_chars(buf, r2.ptr, back);
    if (back == v) {
      Decimal two = splitScientific(buf, r2.ptr);
      if (two.digits.back() == '0') two.digits.pop_back();
      d = two;
    }
  }
  return d;
}

// Plain positional text "iii.fff" of the digits; `minFraction` fraction digits at least.
std::string positional(const Decimal& d, size_t minFraction) {
  std::string intPart;
  std::string frac;
  if (d.exponent >= 0) {
    size_t intLen = static_cast<size_t>(d.exponent) + 1;
    intPart = d.digits.substr(0, std::min(intLen, d.digits.size()));
    intPart.resize(intLen, '0');
    if (d.digits.size() > intLen) frac = d.digits.substr(intLen);
  } else {
    intPart = "0";
    frac.assign(static_cast<size_t>(-d.exponent - 1), '0');
    frac += d.digits;
  }
  if (frac.size() < minFraction) frac.resize(minFraction, '0');
  return intPart + "." + frac;
}

}  // namespace

std::string javaDouble(double v) {
  if (std::isnan(v)) return "NaN";
  const char* sign = std::signbit(v) ? "-" : "";
  if (std::isinf(v)) return std::string(sign) + "Infinity";
  if (v == 0) return std::string(sign) + "0.0";
  Decimal d = shortestDigits(std::fabs(v));
  if (d.exponent >= -3 && d.exponent < 7) return sign + positional(d, 1);
  std::string out(sign);
  out += d.digits[0];
  out += '.';
  out += d.digits.size() > 1 ? d.digits.substr(1) : "0";
  out += 'E';
  out += std::to_string(d.exponent);
  return out;
}

std::string formatHashDot00(double v) {
  if (std::isnan(v)) return "NaN";
  const char* sign = std::signbit(v) ? "-" : "";
  if (std::isinf(v)) return std::string(sign) + "\u221E";
  std::string text;
  Decimal d;
  if (v != 0) d = shortestDigits(std::fabs(v));
  else d.digits = "0";
  long fractionDigits = static_cast<long>(d.digits.size()) - 1 - d.exponent;
  if (fractionDigits > 2) {
    // Rounding is needed: half to even on the exact binary value, which is what
    // printf does in the C locale.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", std::fabs(v));
    text = buf;
  } else {
    // The shortest digits need no rounding; large values keep their shortest digits
    // padded with zeros rather than the binary value's full expansion.
    text = positional(d, 2);
  }
  if (text.size() > 1 && text[0] == '0' && text[1] == '.') text.erase(0, 1);
  return sign + text;
}

}  // namespace nivra::text
