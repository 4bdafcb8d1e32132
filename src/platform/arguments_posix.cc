#include "platform/arguments.h"

namespace platform {

// The arguments are the bytes the caller gave, UTF-8 in every locale the programs support.
void Utf8Arguments(int&, char**&) {}

}  // namespace platform
