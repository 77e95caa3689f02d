#include "vaultkeep/export/testing/crafted_zip.h"

#include <zlib.h>

namespace nivra::vaultkeep::testing {
namespace {

void le16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
void le32(std::string& s, uint32_t v) {
  le16(s, v & 0xffff);
  le16(s, v >> 16);
}

std::string rawDeflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string lyingZip(const std::string& name, const std::string& content, uint32_t declaredSize) {
  std::string data = rawDeflate(content);
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                             static_cast<uInt>(content.size())));
  std::string z;
  le32(z, 0x04034b50);
  le16(z, 20);
  le16(z, 0);
  le16(z, 8);
  le16(z, 0);
  le16(z, 0x21);
  le32(z, crc);
  le32(z, static_cast<uint32_t>(data.size()));
  le32(z, declaredSize);
  le16(z, static_cast<uint32_t>(name.size()));
  le16(z, 0);
  z += name;
  z += data;
  const uint32_t cdOffset = static_cast<uint32_t>(z.size());
  le32(z, 0x02014b50);
  le16(z, 20);
  le16(z, 20);
  le16(z, 0);
  le16(z, 8);
  le16(z, 0);
  le16(z, 0x21);
  le32(z, crc);
  le32(z, static_cast<uint32_t>(data.size()));
  le32(z, declaredSize);
  le16(z, static_cast<uint32_t>(name.size()));
  le16(z, 0);
  le16(z, 0);
  le16(z, 0);
  le16(z, 0);
  le32(z, 0);
  le32(z, 0);
  z += name;
  const uint32_t cdSize = static_cast<uint32_t>(z.size()) - cdOffset;
  le32(z, 0x06054b50);
  le16(z, 0);
  le16(z, 0);
  le16(z, 1);
  le16(z, 1);
  le32(z, cdSize);
  le32(z, cdOffset);
  le16(z, 0);
  return z;
}

}  // namespace nivra::vaultkeep::testing
