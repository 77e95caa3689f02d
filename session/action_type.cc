/*
 * Turns a method name into its ActionType; an unknown name raises ArgumentError with that name.
 */
#include "session/action_type.h"

#include <string>

#include "session/base/errors.h"

namespace nivra {

ActionType actionTypeValueOf(std::string_view name) {
  if (auto a = json::enumFromName<ActionType>(name)) return *a;
  throw ArgumentError("No enum constant ActionType." + std::string(name));
}

}  // namespace nivra
