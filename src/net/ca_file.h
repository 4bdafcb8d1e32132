#pragma once

// The certificates the transfers trust. The programs trust the system's authorities; a test that
// runs an HTTPS server of its own trusts that server's certificate instead (SetCaFileForTesting,
// http_client_test_helper.h, built into the test library only).

#include <mutex>
#include <string>

namespace net {

namespace ca_file {
// The PEM file, empty in the programs. Guarded by Mutex(): a test may change it while the shared
// client sets up a request.
std::mutex& Mutex();
std::string& Path();
}  // namespace ca_file

// The file in force (empty: the system's authorities).
std::string CaFile();

}  // namespace net
