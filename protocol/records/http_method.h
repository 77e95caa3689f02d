// The HTTP method of a page request; its text form is the name.
#pragma once

#include "protocol/json/json_record.h"

namespace nivra {

enum class HttpMethod { GET, POST, PUT, DELETE, CONNECT, HEAD, TRACE, OPTIONS };
NIVRA_ENUM(HttpMethod, GET, POST, PUT, DELETE, CONNECT, HEAD, TRACE, OPTIONS)

}  // namespace nivra
