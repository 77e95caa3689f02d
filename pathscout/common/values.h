// The value reads every inspection shares: a value as trimmed text, a flag, a number,
// and a failure in a few words.
//
//   text(Value)          "" for null; an integral double as the integer ("12" for
//                        12.0, as a web-API answer may give it); else the value's
//                        text (Value::toString), trimmed
//   toBoolean(Value)     a boolean itself; a number: its 32-bit value is not 0;
//                        else its text, lower-cased, is "true", "1" or "yes"
//   toLong(Value)        0 for null; a number (a boolean as 1 or 0): its 64-bit
//                        value; else its text as a decimal integer, NumberFormatError
//                        "For input string: ..." when it is none
//   isPositiveInteger    not blank and every character a decimal digit ("007", "0")
//   shortError           the failure's message, trimmed, cut to 140 UTF-16 units;
//                        when blank, the name of its kind ("SQLException", ...)
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "dataaccess/value.h"

namespace nivra::pathscout {

std::string text(const dao::Value& value);
std::string text(std::string_view value);
std::string text(const std::optional<std::string>& value);
inline std::string text(const char* value) { return text(std::string_view(value)); }
inline std::string text(const std::string& value) { return text(std::string_view(value)); }

bool notBlank(std::string_view value);
bool notBlank(const std::optional<std::string>& value);
inline bool notBlank(const char* value) { return notBlank(std::string_view(value)); }
inline bool notBlank(const std::string& value) { return notBlank(std::string_view(value)); }

// The first value when its text is not blank, else the second.
const dao::Value& firstNotEmpty(const dao::Value& first, const dao::Value& second);

bool toBoolean(const dao::Value& value);
int64_t toLong(const dao::Value& value);
bool isPositiveInteger(std::string_view value);

std::string shortError(const std::exception& failure);
std::string shortError(const std::exception_ptr& failure);

}  // namespace nivra::pathscout
