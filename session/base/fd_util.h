// File descriptor helpers: an owner that closes it, writing a whole buffer through
// short writes and signals, and copying one descriptor's bytes to another. Errors
// name the real cause (a full disk is "No space left on device").
#pragma once

#include <string>
#include <string_view>

namespace nivra {

// Owns an open descriptor (or -1) and closes it once: at close() or at the end.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() { close(); }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }
  void close();
  // Hands the descriptor over to the caller, who closes it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// IoError "Unable to write <what>: <reason>" when the descriptor does not take it all.
void writeFully(int fd, std::string_view bytes, const std::string& what);

// Copies everything `from` still has to read into `to`. IoError "Unable to read
// <fromWhat>: <reason>" or, from writeFully, "Unable to write <toWhat>: <reason>".
void copyFully(int from, int to, const std::string& fromWhat, const std::string& toWhat);

}  // namespace nivra
