// The texts of tomeweaver's error pages: HTML escaping and the description of an
// error that an error page shows.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace nivra::tomeweaver {

// "&" -> "&amp;", then "<" -> "&lt;", then ">" -> "&gt;"; quotes stay as they are.
std::string escapeHtml(std::string_view text);

// The short name of an error's kind ("IOException", "TemplateException", ...);
// "Exception" for an error that is not one of the system's own kinds.
std::string errorKindName(const std::exception& error);

// In the development run type the error's whole trace, escaped, in a <pre> that
// wraps long lines; otherwise the escaped message, or the escaped kind name when the
// message is empty.
std::string renderErrorMessage(const std::exception& error, bool devMode);

}  // namespace nivra::tomeweaver
