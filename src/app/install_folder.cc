#include "app/install_folder.h"

#include <algorithm>

#include "app/app_texts.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "platform/text.h"
#include "update/archive_templates.h"
#include "update/list_file.h"
#include "update/update_state.h"

namespace verify {

namespace {

std::string WithBackslash(std::string path) {
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path;
}

// The folder holds one of the client's archives at its top.
bool HoldsClientArchive(const std::string& folder) {
  for (const update::PckTemplate& t : update::Updater().ArchiveTemplates) {
    if (platform::FileExists(WithBackslash(folder) + t.pckname + ".pck")) return true;
  }
  return false;
}

}  // namespace

std::string InstallFolderProblem(const std::string& folder) {
  if (platform::DirectoryExists(WithBackslash(folder) + "element\\")) return {};
  std::string name = folder;
  while (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  if (platform::LowerCase(platform::FileNameOf(name)) == "element" || HoldsClientArchive(folder)) {
    return ElementFolderChosenText(platform::DisplayPath(name));
  }
  return kNoElementInFolderText;
}

bool IsClientArchiveFile(std::string_view listed_name) {
  const std::string name = platform::LowerCase(update::UnescapeListName(std::string(listed_name)));
  if (name.find_first_of("\\/") != std::string::npos) return false;
  for (const update::PckTemplate& t : update::Updater().ArchiveTemplates) {
    const std::string base = platform::LowerCase(t.pckname);
    for (const char* ext : {".pck", ".pkx", ".filetable"}) {
      if (name == base + ext) return true;
    }
  }
  return false;
}

std::vector<std::string> DropClientArchiveFiles(std::vector<std::string>& list) {
  std::vector<std::string> dropped;
  auto archive = [&](const std::string& line) {
    const std::string name = line.substr(0, line.find('='));
    if (!IsClientArchiveFile(name)) return false;
    dropped.push_back(update::UnescapeListName(name));
    return true;
  };
  list.erase(std::remove_if(list.begin(), list.end(), archive), list.end());
  return dropped;
}

}  // namespace verify
