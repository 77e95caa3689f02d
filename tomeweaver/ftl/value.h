// What an expression evaluates to: a JSON value of the data model (referred to, not
// copied), a value made while rendering (owned), nothing (a missing name, member or
// element; JSON null counts as missing too), or the empty value that "x!" gives when
// x is missing, which serves as the empty string, the empty sequence and the empty
// hash alike.
#pragma once

#include <stdexcept>
#include <string>

#include "protocol/json/json_record.h"

namespace nivra::tomeweaver::ftl {

// A value of the wrong type for an operation. The renderer turns it into a
// TemplateException naming the expression that produced the value.
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Value {
 public:
  static Value missing() { return Value(State::Missing); }
  static Value empty() { return Value(State::Empty); }
  // Refers to `value`, which must outlive the Value; null gives missing.
  static Value of(const json::Json& value);
  static Value owned(json::Json value);

  bool isMissing() const { return state_ == State::Missing; }
  bool isEmpty() const { return state_ == State::Empty; }
  bool ownsJson() const { return owns_; }
  // The JSON value; only for a value that is neither missing nor empty.
  const json::Json& json() const { return owns_ ? owned_ : *ref_; }

  bool isString() const { return isEmpty() || (present() && json().is_string()); }
  bool isNumber() const { return present() && json().is_number(); }
  bool isBoolean() const { return present() && json().is_boolean(); }
  bool isSequence() const { return isEmpty() || (present() && json().is_array()); }
  bool isHash() const { return isEmpty() || (present() && json().is_object()); }

  // "a string", "a number", "a boolean", "a sequence", "a hash", "an empty value",
  // "a missing value": for error messages.
  std::string typeName() const;

 private:
  enum class State { Missing, Empty, Present };
  explicit Value(State state) : state_(state) {}
  bool present() const { return state_ == State::Present; }

  State state_;
  const json::Json* ref_ = nullptr;
  json::Json owned_;
  bool owns_ = false;
};

// A number in computer form: integers digit for digit, other numbers with the
// shortest digits that read back exactly ("1.5", "1e+21"), integral ones below
// 10^15 without a fraction ("3").
std::string numberText(const json::Json& number);

// The text that "${...}" inserts: a string as it is, a number by numberText, the
// empty value as "". Booleans, sequences and hashes raise ValueError.
std::string interpolationText(const Value& value);

// The string value of a string or the empty value; ValueError otherwise.
std::string stringOf(const Value& value);
// A boolean's value; ValueError "Expected a boolean, ..." otherwise.
bool booleanOf(const Value& value);

// Negative, zero or positive as a < b, a == b, a > b; both must be numbers.
int compareNumbers(const json::Json& a, const json::Json& b);

// True when the value is there and not empty: a missing value and the empty value
// have none, a string, sequence or hash has content when it is not empty, numbers
// and booleans always have content.
bool hasContent(const Value& value);

}  // namespace nivra::tomeweaver::ftl
