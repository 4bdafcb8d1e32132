#pragma once

#include <string>

#include "platform/error.h"

namespace net {

// What a libcurl result code means for the user (kTransfer for codes of no particular meaning).
platform::ErrorCause CauseOfCurlCode(int code);

// The code of a status line ("HTTP/1.1 404 Not Found": 404); 0 when it has none.
int StatusOfLine(const std::string& line);

// The server a URL names, as "host:port" (the scheme's port when none is given); the URL itself
// when it names none.
std::string ServerOfUrl(const std::string& url);

}  // namespace net
