// URI references (RFC 3986) through uriparser: parsing, the parts, and resolving a
// reference against a base.
//
// parse() takes the text as it is, except that bytes outside ASCII (a Chinese path,
// say) are percent-encoded first, as a browser does; anything else that RFC 3986
// does not allow (a blank, a lone "%", a "<") makes it no URI. Parts are given as
// written (scheme and host keep their case); path() is the percent-decoded path,
// rawPath() the path as written.
//
//   auto base = Uri::parse("https://blog.example/");
//   auto link = base->resolve(*Uri::parse("../文章/a?x=1#top"));
//   link->toString();  // "https://blog.example/%E6%96%87%E7%AB%A0/a?x=1#top"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nivra {

class Uri {
 public:
  static std::optional<Uri> parse(std::string_view text);
  // Every byte from 0x80 up as "%XX" (upper-case hex); everything else unchanged.
  static std::string encodeNonAscii(std::string_view text);

  // The reference resolved against this URI (RFC 3986 section 5.2, dot segments
  // removed); nothing when this URI has no scheme.
  std::optional<Uri> resolve(const Uri& reference) const;

  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  // The port when one is written; nothing for none or an empty one.
  std::optional<int> port() const { return port_; }
  const std::string& rawPath() const { return rawPath_; }
  std::string path() const;
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool isAbsolute() const { return !scheme_.empty(); }
  // The whole reference in its RFC 3986 form.
  const std::string& toString() const { return text_; }

 private:
  Uri() = default;

  std::string text_;
  std::string scheme_;
  std::string host_;
  std::optional<int> port_;
  std::string rawPath_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace nivra
