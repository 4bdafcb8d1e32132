#pragma once

// What a manual install takes from a folder: FOLDER\element\ laid out like the client's element
// folder, with the files themselves (loose files, and the files the archives hold under their
// paths such as models\...), never the client's archive files.

#include <string>
#include <string_view>
#include <vector>

namespace verify {

// Why `folder` cannot be installed from, as the message box's Russian text, or empty when it has
// an element folder. A folder that is itself an element folder (named so, or holding the client's
// archives) is told apart from one that holds no client at all.
std::string InstallFolderProblem(const std::string& folder);

// True for a listed name that is one of the client's archive files at the top of element\ (an
// archive template's .pck, .pkx or .fileTable, any letter case): copied over the client's
// archive it would replace every file inside with another client's, keyed or not as that was.
bool IsClientArchiveFile(std::string_view listed_name);

// Takes the archive files out of a folder's list (lines "name=MD5"); returns their names.
std::vector<std::string> DropClientArchiveFiles(std::vector<std::string>& list);

}  // namespace verify
