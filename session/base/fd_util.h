// File descriptor helpers: an owner that closes it, and writing a whole buffer
// through short writes and signals.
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

 private:
  int fd_;
};

// IoError "Unable to write <what>: <reason>" when the descriptor does not take it all.
void writeFully(int fd, std::string_view bytes, const std::string& what);

}  // namespace nivra
