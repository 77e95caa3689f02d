// Failures of the template engine. Every template failure names the template and the
// line and column (1-based; a column counts characters, a tab counts one) where it
// happened:
//
//   Syntax error in template "widget.ftl" at line 3, column 7: Unclosed #if
//
//   The following has evaluated to null or missing:
//   ==> item.url [in template "widget.ftl" at line 12, column 19]
//
//   Expected a sequence, but this has evaluated to a string:
//   ==> title [in template "widget.ftl" at line 4, column 8]
#pragma once

#include <string>

#include "session/base/errors.h"

namespace nivra::tomeweaver::ftl {

struct SourcePosition {
  int line = 1;
  int column = 1;
};

// Any failure tied to a place in a template. what() is the full text above;
// description() is the part that says what went wrong.
class TemplateException : public Error {
 public:
  TemplateException(const std::string& message, std::string description, std::string templateName,
                    SourcePosition position)
      : Error(message),
        description_(std::move(description)),
        templateName_(std::move(templateName)),
        position_(position) {}
  const std::string& description() const { return description_; }
  const std::string& templateName() const { return templateName_; }
  int line() const { return position_.line; }
  int column() const { return position_.column; }
  const char* kind() const override { return "TemplateException"; }

  // A failure while rendering: the description, then the expression that failed.
  static TemplateException evaluation(const std::string& description, const std::string& expression,
                                      const std::string& templateName, SourcePosition position);

 private:
  std::string description_;
  std::string templateName_;
  SourcePosition position_;
};

// The template text does not follow the grammar.
class ParseException : public TemplateException {
 public:
  ParseException(const std::string& description, const std::string& templateName,
                 SourcePosition position);
  const char* kind() const override { return "ParseException"; }
};

// An expression that must have a value has none (a missing name, member or element).
class InvalidReferenceException : public TemplateException {
 public:
  InvalidReferenceException(const std::string& expression, const std::string& templateName,
                            SourcePosition position);
  const char* kind() const override { return "InvalidReferenceException"; }
};

// No template file under the name asked for.
class TemplateNotFoundException : public IoError {
 public:
  explicit TemplateNotFoundException(const std::string& name)
      : IoError("Template not found for name \"" + name + "\".") {}
  const char* kind() const override { return "TemplateNotFoundException"; }
};

}  // namespace nivra::tomeweaver::ftl
