/*
 * Builds the what() text of template failures and passes it to the TemplateException constructor
 * along with the bare description, the template name and the position, so a caller can read the
 * parts without taking the text apart. Rendering failures share one layout: description, then a
 * "==> " line with the expression and the place. Syntax errors put the place first and quote no
 * expression.
 */
#include "tomeweaver/ftl/template_error.h"

namespace nivra::tomeweaver::ftl {
namespace {

// "[in template "widget.ftl" at line 3, column 7]"
std::string where(const std::string& templateName, SourcePosition position) {
  return "[in template \"" + templateName + "\" at line " + std::to_string(position.line) +
         ", column " + std::to_string(position.column) + "]";
}

std::string evaluationText(const std::string& description, const std::string& expression,
                           const std::string& templateName, SourcePosition position) {
  return description + ":\n==> " + expression + " " + where(templateName, position);
}

}  // namespace

TemplateException TemplateException::evaluation(const std::string& description,
                                                const std::string& expression,
                                                const std::string& templateName,
                                                SourcePosition position) {
  // The result is a plain TemplateException, so a handler for one of the derived classes does not
  // catch it.
  return TemplateException(evaluationText(description, expression, templateName, position),
                           description, templateName, position);
}

ParseException::ParseException(const std::string& description, const std::string& templateName,
                               SourcePosition position)
    : TemplateException("Syntax error in template \"" + templateName + "\" at line " +
                            std::to_string(position.line) + ", column " +
                            std::to_string(position.column) + ": " + description,
                        description, templateName, position) {}

// The description is fixed and given twice, in the full text and on its own; both must stay the
// same for description() to match the start of what().
InvalidReferenceException::InvalidReferenceException(const std::string& expression,
                                                     const std::string& templateName,
                                                     SourcePosition position)
    : TemplateException(evaluationText("The following has evaluated to null or missing",
                                       expression, templateName, position),
                        "The following has evaluated to null or missing", templateName,
                        position) {}

}  // namespace nivra::tomeweaver::ftl
