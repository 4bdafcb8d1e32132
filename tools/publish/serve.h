#pragma once

#include <string>

namespace publish {

// Serves the files of `server_dir` over HTTP (GET and HEAD) on host:port until the process ends;
// port 0 takes a free one. Prints the address it listens on, then one line per request. Only
// regular files inside the folder are served; folders, hidden names (starting with ".") and
// anything that resolves outside the folder answer 404. The guild icon endpoint
// "/klan/getfile.php?f=N" (N 1 to 3) answers the tree's klan/fN. Raises platform::Error when it
// cannot listen.
void Serve(const std::string& server_dir, const std::string& host, int port);

}  // namespace publish
