#pragma once

#include <string>
#include <string_view>

namespace platform {

// The native form of `path` as it is spelled, without resolving the case of its components: what
// NativePath gives for a path that exists with this spelling.
std::string PlainNativePath(std::string_view path);

}  // namespace platform
