// Digests as lower-case hexadecimal text: MD5 (32 digits) and SHA-256 (64 digits).
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nivra {

// Incremental digest over OpenSSL; `hexDigest` finishes it.
class Digest {
 public:
  enum class Kind { MD5, SHA256 };
  explicit Digest(Kind kind);  // StateError "<name> is unavailable" when missing
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
  void update(const void* data, size_t size);
  void update(std::string_view s) { update(s.data(), s.size()); }
  std::string hexDigest();  // lower case; the digest cannot be updated afterwards

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class SecurityUtils {
 public:
  static std::optional<std::string> md5(const std::optional<std::string>& text);
  static std::string md5(std::string_view bytes);
  // Plain strings and literals would otherwise match two of the overloads.
  static std::string md5(const std::string& bytes) { return md5(std::string_view(bytes)); }
  static std::string md5(const char* text) { return md5(std::string_view(text)); }
  // Reads the stream to its end in 8192-byte blocks; nothing on a read error
  // (logged as a warning "md5 error ..."). The stream is not closed.
  static std::optional<std::string> md5(std::istream& in);
  // Opens the file and digests it; IoError when it cannot be opened.
  static std::optional<std::string> md5ByFile(const std::string& path);
  static std::string sha256(std::string_view bytes);
  static std::optional<std::string> sha256ByFile(const std::string& path);
};

}  // namespace nivra
