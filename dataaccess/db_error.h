// The error every database operation of this library raises: a statement the driver
// refused, a connection that could not be had, or a web-API call that failed. Its text
// is what the caller shows; a wrapped failure is attached as the cause.
#pragma once

#include <string>

#include "session/base/errors.h"

namespace nivra::dao {

class DbError : public Error {
 public:
  explicit DbError(const std::string& message, std::exception_ptr cause = nullptr)
      : Error(message, std::move(cause)) {}
  const char* kind() const override { return "SQLException"; }
};

}  // namespace nivra::dao
