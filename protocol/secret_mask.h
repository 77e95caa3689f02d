// Secrets kept out of the DEV packet log: a JSON body's text (usually its first 512
// bytes, so often cut in the middle of a token) rewritten for people to read.
//
// Key names are read with their escapes decoded ("pass\u0077ord" is a password) and
// compared ignoring ASCII case. What is hidden:
//   - values of keys naming a password, passwd, secret or token, and of the Cookie,
//     Set-Cookie, Authorization and Proxy-Authorization headers;
//   - inside a "header"/"headers" object (any key ending so): values of headers
//     whose name contains key, token, secret, password, passwd, auth, cookie,
//     session, credential or signature;
//   - inside a "param"/"params" object: every value (the query's values);
//   - in values of keys ending in "url" or "uri": the values of the query and of
//     the fragment's "name=value" parts, and the password of the URL's user part
//     (the whole user part when it has no ":"); the names stay;
//   - requestBody/responseBody byte arrays: replaced by "[N bytes]" ("[N+ bytes]"
//     when the text ends inside the array).
// A hidden string or number reads "******", a hidden list ["******"]; an object under
// a secret key keeps its names and hides every value. Anything else is copied as it
// is, and text that is not JSON passes through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace nivra {

std::string maskSecretsInJson(std::string_view text);

}  // namespace nivra
