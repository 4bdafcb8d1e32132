#pragma once

#include <string>
#include <vector>

namespace verify {

// The manual install (the small hand-install button): lists the chosen folder's element folder
// and brings the client to it. The folder comes from the ui port's folder dialog.
bool ManualInstall();

// The same with the folder already chosen (the terminal front end).
bool ManualInstallFrom(const std::string& folder);

// Lists every file under `root` + `rel` as "<escaped relative path>=<MD5>" lines, each folder's
// content where the folder is met. Links are not followed out of the folder. Raises
// platform::Error when a file or folder cannot be read. What is neither a folder nor a plain file
// (a pipe, a device, a socket) is not opened, as reading it could block for good; its relative
// path goes to `skipped` when given.
void CollectFolderMD5(const std::string& root, const std::string& rel,
                      std::vector<std::string>& list, std::vector<std::string>* skipped = nullptr);

}  // namespace verify
