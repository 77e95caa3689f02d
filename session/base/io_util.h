// Whole-stream reading and file writing that log instead of raising.
#pragma once

#include <istream>
#include <string>

#include "session/base/hex.h"

namespace nivra {

class IOUtil {
 public:
  // Reads to the end in 1024-byte blocks; a read error is logged at SEVERE and the
  // bytes read so far are returned.
  static Bytes getByteByInputStream(std::istream& in);
  static std::string getStringInputStream(std::istream& in);
  // Creates or truncates the file and writes the bytes; an error is logged at SEVERE.
  static void writeBytesToFile(const Bytes& bytes, const std::string& path);
  // The whole file, or IoError "Unable to read <path>".
  static std::string readFile(const std::string& path);
};

}  // namespace nivra
