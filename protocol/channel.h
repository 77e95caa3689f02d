// The connection as the codec sees it: a non-blocking byte stream, and the readiness
// selector that waits on it. SocketChannel is the TCP implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace nivra {

class Channel {
 public:
  virtual ~Channel() = default;
  // Bytes read (> 0), 0 when nothing is available now, -1 at the end of the stream.
  // Throws IoError on a socket error.
  virtual long read(uint8_t* buffer, size_t size) = 0;
  // Bytes written (>= 0, 0 when the socket takes nothing now), -1 when the peer is
  // gone. Never raises a signal.
  virtual long write(const uint8_t* buffer, size_t size) = 0;
  virtual bool isOpen() const = 0;
  virtual void close() = 0;
};

class Selector {
 public:
  virtual ~Selector() = default;
  virtual bool isOpen() const = 0;
  // Asks the loop to wait for read readiness of the channel (again).
  virtual void registerRead(Channel& channel) = 0;
};

// A connected TCP socket in non-blocking mode. Owns the descriptor.
class SocketChannel : public Channel {
 public:
  explicit SocketChannel(int fd);
  ~SocketChannel() override;
  // Connects to 127.0.0.1:port (blocking connect, then non-blocking); IoError when refused.
  static SocketChannel* connectLoopback(int port);

  long read(uint8_t* buffer, size_t size) override;
  long write(const uint8_t* buffer, size_t size) override;
  bool isOpen() const override;
  void close() override;
  int fd() const { return fd_; }

 private:
  mutable std::mutex mu_;
  int fd_;
  bool open_ = true;
};

}  // namespace nivra
