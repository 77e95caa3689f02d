/*
 * Turns a recorded packet into text, JSON, file contents or a log line. The accessors work from
 * the stored fields on each call and cache nothing. A body that is empty or not JSON becomes a
 * null Json, and a file copy that is absent or cannot be opened reads as an empty string.
 */
#include "testhost/recorded_packet.h"

#include <fstream>
#include <sstream>

namespace nivra::testhost {

std::string RecordedPacket::text() const { return std::string(body.begin(), body.end()); }

json::Json RecordedPacket::json() const {
  if (body.empty()) return json::Json();
  try {
    return json::parse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  } catch (const std::exception&) {
    return json::Json();
  }
}

std::string RecordedPacket::fileText() const {
  if (!fileCopy || fileCopy->empty()) return "";
  std::ifstream in(*fileCopy, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string_view directionName(Direction d) {
  return d == Direction::kReceived ? "received" : "sent";
}

std::string RecordedPacket::summary() const {
  std::string s = "#" + std::to_string(seq) + " " + std::string(directionName(direction)) +
                  (raw ? " raw" : "") + " " + method + " msgId=" + std::to_string(msgId) + " " +
                  std::string(statusName(status)) + " " + std::string(contentTypeName(contentType)) +
                  " len=" + std::to_string(dataLength);
  if (fileName) s += " file=" + *fileName;
  if (!body.empty() && contentType != ContentType::BYTE) {
    std::string t = text();
    // The limit counts bytes: a 250-byte body shows its first 200 followed by "...", while one of
    // exactly 200 is shown whole.
    if (t.size() > 200) t = t.substr(0, 200) + "...";
    s += " " + t;
  }
  return s;
}

}  // namespace nivra::testhost
