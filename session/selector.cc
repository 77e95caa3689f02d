/*
 * Blocks in poll on one descriptor, starting over when a signal interrupts it.
 */
#include "session/selector.h"

#include <cerrno>
#include <poll.h>

namespace nivra {

bool PollSelector::waitReadable(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    int n = ::poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

}  // namespace nivra
