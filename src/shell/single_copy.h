#pragma once

#include <string>

namespace shell {

// The single-instance guard's lock name for the launcher folder `launcher_dir` (a program path):
// the same for the window launcher and launcher-cli, and one per client folder, so that two
// copies never work on one client while clients in other folders stay independent.
std::string SingleCopyName(const std::string& launcher_dir);

}  // namespace shell
