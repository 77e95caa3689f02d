// For tests: a text read into a T by the text reader and by the tree walk, each
// outcome given as text (the value written back, "nothing", or the error), so that
// the two can be compared.
#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "protocol/json/json_record.h"
#include "protocol/json/json_test_records.h"

namespace nivra::json::testing {

template <class T>
std::string shown(const T& value) {
  if constexpr (std::is_same_v<T, sample::Twice>) {
    return "number=" + std::to_string(value.number) + " text=" + value.text;
  } else {
    return writePlain(toJson(value));
  }
}

template <class Read>
std::string outcome(Read&& read) {
  try {
    return read();
  } catch (const JsonError& e) {
    return std::string("error ") + e.kind() + ": " + e.what();
  }
}

struct Outcomes {
  std::string viaText;
  std::string viaTree;
};

// fromText(text) against fromJson(parse(text)).
template <class T>
Outcomes documentBothWays(const std::string& text) {
  return {outcome([&] { return shown(fromText<T>(text)); }),
          outcome([&] { return shown(fromJson<T>(parse(text))); })};
}

// readRecord(text) against readRecord as it was built on the tree.
template <class T>
Outcomes recordBothWays(const std::string& text) {
  return {outcome([&]() -> std::string {
            std::optional<T> value = readRecord<T>(text);
            return value ? shown(*value) : "nothing";
          }),
          outcome([&]() -> std::string {
            if (detail::isBlankText(text)) return "nothing";
            Json j = parse(text);
            if (j.is_null()) return "nothing";
            return shown(fromJson<T>(j));
          })};
}

}  // namespace nivra::json::testing
