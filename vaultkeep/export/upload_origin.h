// Whether a package address the admin page hands to the import precheck names the
// blog's own upload location, and so may be fetched through the host. Only two
// forms pass:
//   - a path beginning with a single "/" ("/upload/files/x.zip"), which the host
//     resolves against the blog's own address;
//   - an absolute http or https URL whose scheme, host and effective port (the
//     port given, else 80 or 443) equal those of `ownUrl`, the address of the
//     administrator's own request.
// Refused: "//host" and "/\host" (other sites to a browser), any backslash or
// control character, a user-info part ("http://blog@evil/", "http://evil@blog/"),
// other schemes, ports outside 0..65535, and everything uriparser does not read as
// a URI reference. Default-port spellings are equal: "http://blog:80/" is "http://blog/".
#pragma once

#include <optional>
#include <string>

namespace nivra::vaultkeep {

bool isOwnUploadLocation(const std::string& source, const std::optional<std::string>& ownUrl);

}  // namespace nivra::vaultkeep
