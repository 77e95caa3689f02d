// The non-template halves of reading and writing record values.
#include "protocol/json/json_record.h"

#include <charconv>
#include <cmath>

#include "session/base/text.h"

namespace nivra::json::detail {

namespace {

// A short description of a JSON value for error texts.
std::string describeFound(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return j.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
      return std::to_string(j.get<int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(j.get<uint64_t>());
    case Json::value_t::number_float:
      return text::javaDouble(j.get<double>());
    case Json::value_t::string: {
      constexpr size_t kShown = 40;
      const auto& s = j.get_ref<const std::string&>();
      if (s.size() <= kShown) return "the string \"" + s + "\"";
      size_t cut = kShown;
      while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
      return "the string \"" + s.substr(0, cut) + "...\"";
    }
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "a non-JSON value";
  }
}

[[noreturn]] void throwOutOfRange(std::string_view expected, const Json& found,
                                  const Path& path) {
  throw JsonError("Expected " + std::string(expected) + " but found " + describeFound(found) +
                      ", which is out of range",
                  path.text());
}

// A number written as text, the way Java's Double.parseDouble reads it: blanks at
// both ends ignored, an optional sign. Nothing when the text is not a number.
std::optional<double> parseNumberText(std::string_view s) {
  std::string trimmed = text::trim(s);
  std::string_view t = trimmed;
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty() || t.front() == '+' || t.front() == '-') return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return negative ? -value : value;
}

// The integral value of a double, or nothing when it has a fraction or is not
// finite. `inRange` is false when it is integral but outside int64.
std::optional<int64_t> integralDouble(double d, bool& inRange) {
  inRange = true;
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
    inRange = false;
    return std::nullopt;
  }
  return static_cast<int64_t>(d);
}

}  // namespace

std::string Path::text() const {
  std::vector<const Path*> chain;
  for (const Path* p = this; p != nullptr && p->parent != nullptr; p = p->parent) chain.push_back(p);
  std::string out = "$";
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if ((*it)->isIndex) {
      out += '[';
      out += std::to_string((*it)->index);
      out += ']';
    } else {
      out += '.';
      out += (*it)->key;
    }
  }
  return out;
}

void throwMismatch(std::string_view expected, const Json& found, const Path& path) {
  throw JsonError("Expected " + std::string(expected) + " but found " + describeFound(found),
                  path.text());
}

void throwWrite(const std::string& message, const Path& path) {
  throw JsonError(message, path.text(), "IllegalArgumentException");
}

void checkFinite(double value, const Path& path) {
  if (!std::isfinite(value)) {
    throwWrite(text::javaDouble(value) + " is not a valid JSON number", path);
  }
}

int64_t readSigned(const Json& j, int64_t min, int64_t max, std::string_view what,
                   const Path& path) {
  auto checked = [&](int64_t v) {
    if (v < min || v > max) throwOutOfRange(what, j, path);
    return v;
  };
  auto fromDouble = [&](double d) {
    bool inRange = true;
    std::optional<int64_t> v = integralDouble(d, inRange);
    if (!inRange) throwOutOfRange(what, j, path);
    if (!v) throwMismatch(what, j, path);
    return checked(*v);
  };
  switch (j.type()) {
    case Json::value_t::number_integer:
      return checked(j.get<int64_t>());
    case Json::value_t::number_unsigned: {
      uint64_t u = j.get<uint64_t>();
      if (u > static_cast<uint64_t>(max)) throwOutOfRange(what, j, path);
      return static_cast<int64_t>(u);
    }
    case Json::value_t::number_float:
      return fromDouble(j.get<double>());
    case Json::value_t::string: {
      const auto& s = j.get_ref<const std::string&>();
      if (std::optional<int64_t> v = text::parseInt64(s)) return checked(*v);
      std::optional<double> d = parseNumberText(s);
      if (!d) throwMismatch(what, j, path);
      return fromDouble(*d);
    }
    default:
      throwMismatch(what, j, path);
  }
}

uint64_t readUnsigned(const Json& j, uint64_t max, std::string_view what, const Path& path) {
  auto checked = [&](uint64_t v) {
    if (v > max) throwOutOfRange(what, j, path);
    return v;
  };
  auto fromDouble = [&](double d) {
    if (!std::isfinite(d) || std::trunc(d) != d) throwMismatch(what, j, path);
    if (d < 0 || d >= 18446744073709551616.0) throwOutOfRange(what, j, path);
    return checked(static_cast<uint64_t>(d));
  };
  switch (j.type()) {
    case Json::value_t::number_integer: {
      int64_t v = j.get<int64_t>();
      if (v < 0) throwOutOfRange(what, j, path);
      return checked(static_cast<uint64_t>(v));
    }
    case Json::value_t::number_unsigned:
      return checked(j.get<uint64_t>());
    case Json::value_t::number_float:
      return fromDouble(j.get<double>());
    case Json::value_t::string: {
      const auto& s = j.get_ref<const std::string&>();
      std::string_view digits = s;
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      uint64_t v = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (!digits.empty() && digits.front() != '-' && ec == std::errc() &&
          end == digits.data() + digits.size()) {
        return checked(v);
      }
      std::optional<double> d = parseNumberText(s);
      if (!d) throwMismatch(what, j, path);
      return fromDouble(*d);
    }
    default:
      throwMismatch(what, j, path);
  }
}

double readDouble(const Json& j, const Path& path) {
  switch (j.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return j.get<double>();
    case Json::value_t::string: {
      std::optional<double> d = parseNumberText(j.get_ref<const std::string&>());
      if (!d || !std::isfinite(*d)) throwMismatch("a finite number", j, path);
      return *d;
    }
    default:
      throwMismatch("a number", j, path);
  }
}

bool readBool(const Json& j, const Path& path) {
  if (j.is_boolean()) return j.get<bool>();
  if (j.is_string()) return text::equalsIgnoreCaseAscii(j.get_ref<const std::string&>(), "true");
  throwMismatch("a boolean", j, path);
}

void readString(const Json& j, std::string& into, const Path& path) {
  switch (j.type()) {
    case Json::value_t::string:
      into = j.get_ref<const std::string&>();
      return;
    case Json::value_t::boolean:
      into = j.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      into = std::to_string(j.get<int64_t>());
      return;
    case Json::value_t::number_unsigned:
      into = std::to_string(j.get<uint64_t>());
      return;
    case Json::value_t::number_float:
      into = text::javaDouble(j.get<double>());
      return;
    default:
      throwMismatch("a string", j, path);
  }
}

void readBytes(const Json& j, uint8_t* into, const Path& path) {
  size_t i = 0;
  for (const Json& element : j) {
    int64_t v = readSigned(element, -128, 255, "a byte (-128..255)", path.element(i));
    into[i++] = static_cast<uint8_t>(v & 0xFF);
  }
}

Json writeBytes(const uint8_t* data, size_t size) {
  Json out = Json::array();
  auto& items = out.get_ref<Json::array_t&>();
  items.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    items.emplace_back(static_cast<int64_t>(static_cast<int8_t>(data[i])));
  }
  return out;
}

std::optional<std::string_view> enumKey(const Json& j, std::string_view typeName,
                                        const Path& path) {
  if (j.is_string()) return std::string_view(j.get_ref<const std::string&>());
  if (j.is_number()) return std::nullopt;
  throwMismatch("a " + std::string(typeName) + " name", j, path);
}

bool isBlankText(std::string_view text) { return text::isBlank(text); }

}  // namespace nivra::json::detail
