// Error helpers that are the same on every system.
#include "platform/error.h"

#include <new>

namespace platform {

ErrorCause CauseOf(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->cause();
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return ErrorCause::kOutOfMemory;
  return ErrorCause::kOther;
}

}  // namespace platform
