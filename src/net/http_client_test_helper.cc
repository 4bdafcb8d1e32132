#include "net/http_client_test_helper.h"

#include <mutex>

#include "net/ca_file.h"

namespace net {

void SetCaFileForTesting(const std::string& pem_path) {
  std::lock_guard<std::mutex> lock(ca_file::Mutex());
  ca_file::Path() = pem_path;
}

}  // namespace net
