// The form fields of a forwarded web request: each name carries a list of texts.
#pragma once

#include <optional>
#include <string>

#include "protocol/json/json_record.h"
#include "protocol/records/http_records.h"

namespace nivra::tomeweaver {

// Null when the request has no fields, the name is missing or its list is empty;
// the single text when the list has one; otherwise the whole list as an array.
json::Json paramObject(const HttpRequestInfo& request, const std::string& name);

// The field's text: its only text, or the first when the form carried the name more
// than once; nothing when paramObject is null.
std::optional<std::string> paramValue(const HttpRequestInfo& request, const std::string& name);

}  // namespace nivra::tomeweaver
