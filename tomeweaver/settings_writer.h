// Saving the admin form: one SET_WEBSITE request whose outcome decides the answer.
//
// The write waits for the host's answer on the calling message-handler thread, for
// a bounded time. Waiting here keeps the admin's request answered exactly once, from
// one place, whatever the host does, and the cache refresh strictly after a save
// the host accepted; the cost is one handler thread held for at most the time-out. (A wait that starts on the
// selector thread, when the worker queue is full, ends at once without an answer:
// the save then reports failure and the administrator saves again.)
#pragma once

#include <chrono>
#include <string>

#include "session/io_session.h"
#include "tomeweaver/arranger/arranger_update_request.h"

namespace nivra::tomeweaver {

struct SettingsWriteResult {
  bool accepted = false;
  // For the administrator when not accepted: "保存失败：" and what went wrong.
  std::string failure;
};

class SettingsWriter {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{15000};
  static constexpr const char* kFailurePrefix = "保存失败：";

  explicit SettingsWriter(IOSession& session,
                          std::chrono::milliseconds timeout = kDefaultTimeout)
      : session_(session), timeout_(timeout) {}

  // Accepted exactly when the host answers RESPONSE_SUCCESS. A refused send, an
  // error answer and no answer within the time-out are failures. Never throws.
  SettingsWriteResult write(const ArrangerUpdateRequest& request);

 private:
  IOSession& session_;
  std::chrono::milliseconds timeout_;
};

}  // namespace nivra::tomeweaver
