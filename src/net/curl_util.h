#pragma once

#include <string>
#include <string_view>

namespace net {

// Sets libcurl up for the whole program, once, before the first handle is made.
void CurlGlobalInit();

// A server's status line as the log panel and the retry dialog show it: line ends dropped, other
// control characters as spaces, cut at 200 characters.
std::string CleanStatusLine(std::string_view line);

}  // namespace net
