// The body of a FILE packet. On the wire a frame:
//   L (4 bytes, big-endian, 1..65536) | FileDesc JSON (L bytes) |
//   MD5 (32 hex digits) | F (4 bytes, big-endian) | F file bytes
// so the frame length is L + F + 40.
//
// A payload for sending describes a local file and never touches it; a received
// payload owns its temporary file and the private directory holding it, and deletes
// both when closed (or destroyed); while it lives it holds that directory, so that a
// later start of a program sweeps it only after a kill -9. close() acts once; accessors of a closed payload
// raise StateError "FILE payload has been released".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "protocol/json/json_record.h"
#include "session/base/exit_cleanup.h"
#include "session/base/hex.h"

namespace nivra {

struct FileDesc {
  std::optional<std::string> fileName;  // the name without any directory
  std::optional<std::string> filePath;  // the sender's directory, when it has one
};
NIVRA_RECORD(FileDesc, fileName, filePath)

class FilePacketPayload {
 public:
  static constexpr int kFrameOverhead = 40;
  static constexpr int kMaxDescLength = 65536;
  static constexpr int kChecksumLength = 32;

  // A payload describing a readable local file (its MD5 computed now).
  static std::shared_ptr<FilePacketPayload> forSend(const std::string& file);
  // A payload owning a received temporary file and its directory, and the
  // descriptor that holds the directory (session/base/held_directory.h; -1 for none),
  // closed once the directory is gone.
  static std::shared_ptr<FilePacketPayload> received(const std::string& file,
                                                     const std::string& ownedDirectory,
                                                     const std::optional<FileDesc>& desc,
                                                     const std::string& checksum,
                                                     int64_t declaredLength,
                                                     int directoryHold = -1);
  // L + F + 40; ArgumentError "Invalid FILE payload length: F" when out of range.
  static int32_t encodedLength(int64_t descLength, int64_t fileLength);

  // Checks shared by both sides.
  static void validateFileName(const std::optional<std::string>& name);
  static std::string normalizeMd5(std::string_view text);
  static Bytes encodeAndValidateFileDesc(const std::optional<FileDesc>& desc);
  static void validateReadableFile(const std::string& file);
  static void validateConfiguredLength(int64_t frameLength);

  ~FilePacketPayload();
  FilePacketPayload(const FilePacketPayload&) = delete;
  FilePacketPayload& operator=(const FilePacketPayload&) = delete;

  // The frame without the file bytes: L, description, checksum, F.
  Bytes metadataBuffer() const;
  // Before streaming: still a readable regular file of the recorded length / the
  // recorded checksum (IoError otherwise).
  void validateSourceLength() const;
  void validateSourceChecksum() const;

  const std::string& getFile() const;
  const FileDesc& getFileDesc() const;
  const std::string& getChecksum() const;
  int32_t getFileLength() const;
  const Bytes& getDescBytes() const;
  int32_t frameLength() const;
  bool isReleased() const { return released_.load(); }

  void close();

 private:
  FilePacketPayload() = default;
  void checkOpen() const;

  std::string file_;
  FileDesc desc_;
  std::string checksum_;
  int32_t fileLength_ = 0;
  Bytes descBytes_;
  bool deleteOnClose_ = false;
  std::optional<std::string> ownedDirectory_;
  int directoryHold_ = -1;
  // A received file is deleted at process exit if nothing released it before.
  ExitCleanup::Registration exitCleanup_;
  std::atomic<bool> released_{false};
};

}  // namespace nivra
