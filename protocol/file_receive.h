// Receives one FILE frame from the connection into a temporary file inside a new
// private directory ("nivra-plugin-file-XXXXXX" in the system temporary directory).
// The reading thread reads the socket into a ring of buffers and writes the file,
// while the MD5 runs on a thread of its own over the same buffers (a file of at most
// one buffer is digested on the reading thread, without a second thread); so the
// receive runs at the speed of the slowest of the three, with memory bounded by the
// ring. On success it hands over a FilePacketPayload that owns file and directory;
// on failure or close it deletes whatever it wrote. The directory is held
// (session/base/held_directory.h) from its making to its removal, so that only one
// a killed process left is swept.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/channel.h"
#include "protocol/digest_ring.h"
#include "protocol/file_payload.h"
#include "session/base/exit_cleanup.h"
#include "session/base/security.h"

namespace nivra {

// What the receiver needs of its decoder.
class FileReceiveHost {
 public:
  virtual ~FileReceiveHost() = default;
  // One non-blocking read; raises SocketSessionClosedException at the end of stream.
  virtual long readOnce(Channel& channel, uint8_t* buffer, size_t size) = 0;
  // Reserves temporary-file bytes for the file (raises the budget errors).
  virtual void reservePendingFile(int64_t bytes) = 0;
};

class FileReceiveState {
 public:
  // The ring between the reading thread and the digest.
  static constexpr size_t kRingSlots = 16;
  static constexpr size_t kRingSlotBytes = size_t{64} << 10;

  FileReceiveState(FileReceiveHost& host, int32_t frameLength);
  ~FileReceiveState();
  FileReceiveState(const FileReceiveState&) = delete;
  FileReceiveState& operator=(const FileReceiveState&) = delete;

  // True once the whole frame has been received and verified; false when the socket
  // has nothing more for now. Raises ProtocolError / EndOfStreamError on bad frames.
  bool read(Channel& channel);
  // The finished payload; the receiver closes without touching it.
  std::shared_ptr<FilePacketPayload> detachPayload();
  void close();

  // The name of a receive directory, and the sweep of those a killed process left in
  // the system temporary directory (at a program's start). Returns their paths.
  static bool isReceiveDirectoryName(const std::string& name);
  static std::vector<std::string> sweepAbandoned();

 private:
  void parseMetadata();
  void completeFile();
  void writeToFile(const uint8_t* data, size_t size);

  FileReceiveHost& host_;
  int32_t frameLength_;
  uint8_t descLengthBuf_[4] = {0, 0, 0, 0};
  size_t descLengthFilled_ = 0;
  int32_t descLength_ = -1;
  Bytes metadata_;
  size_t metadataFilled_ = 0;
  bool metadataParsed_ = false;
  std::unique_ptr<DigestRing> md5_;
  int64_t declaredLength_ = -1;
  int64_t remaining_ = -1;
  std::optional<std::string> directory_;
  int directoryHold_ = -1;  // held while the directory is ours
  std::optional<std::string> file_;
  ExitCleanup::Registration exitCleanup_;  // the partial file, should the process end
  int fd_ = -1;
  std::optional<FileDesc> desc_;
  std::string checksum_;
  std::shared_ptr<FilePacketPayload> payload_;
  bool closed_ = false;
};

}  // namespace nivra
