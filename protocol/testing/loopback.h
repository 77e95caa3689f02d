// Test support: a connected pair of real TCP sockets on 127.0.0.1, and blocking
// helpers for the peer's side.
#pragma once

#include <chrono>
#include <memory>

#include "protocol/channel.h"
#include "session/base/hex.h"

namespace nivra::testing {

struct LoopbackPair {
  std::unique_ptr<SocketChannel> local;  // the plug-in's end (non-blocking)
  std::unique_ptr<SocketChannel> peer;   // the host's end (non-blocking too)
};

// Listens on an ephemeral loopback port, connects and accepts.
LoopbackPair makeLoopbackPair();

// Writes every byte, waiting for the socket as needed.
void writeAll(SocketChannel& channel, const Bytes& bytes);
// Reads exactly n bytes, or fewer when the stream ends or `timeout` passes.
Bytes readUpTo(SocketChannel& channel, size_t n,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
// Waits until the socket is readable (or hung up); false on time-out.
bool waitReadable(SocketChannel& channel, std::chrono::milliseconds timeout);
// Shrinks the kernel buffers of a socket so that a stalled reader is quickly felt.
void shrinkBuffers(SocketChannel& channel, int bytes);

}  // namespace nivra::testing
