#pragma once

#include <string>

namespace testing_util {

// nginx serving a folder on 127.0.0.1 and a free port, started in the foreground of a child
// process and stopped with the object. The guild icon endpoint /klan/getfile.php?f=N answers
// with the file klan/fN of the folder, as the service's account site would.
class NginxServer {
 public:
  // `work_dir` holds the configuration, logs and pid file.
  NginxServer(const std::string& root, const std::string& work_dir);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  static bool Available();  // nginx is installed
  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  std::string BaseUrl() const;  // "http://127.0.0.1:<port>/"
  // The access log: one line per request ("<status> <request line>").
  std::string AccessLog() const;

 private:
  std::string work_dir_;
  int pid_ = -1;
  int port_ = 0;
};

}  // namespace testing_util
