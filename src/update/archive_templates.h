#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// One client archive: its name and the listed-path prefix that selects it. The table of them is
// constant once filled; a check run keeps the archives it opens in a set of its own.
struct PckTemplate {
  std::string pckname;     // element\ + pckname + ".pck" (".pkx", ".fileTable")
  std::string findpath;    // lower-case prefix of the listed paths the archive holds
  std::string removepath;  // removed from a listed path to give the inner path; empty: none
};

// The number of built-in templates.
inline constexpr int kBuiltInTemplateCount = 17;

// Appends one template with an empty dictionary and all working state cleared.
void AddArchiveTemplate(std::string_view pckname, std::string_view findpath,
                        std::string_view removepath);

// Fills Updater().ArchiveTemplates (update_state.h) with the built-in table (replacing what it
// held). Called once at start-up, before any window exists; tools and tests call it as well.
void InitArchiveTemplates();

// The index in Updater().ArchiveTemplates of the archive holding `path` (a lower-case listed path):
// the first template whose findpath starts it, compared exactly. -1 for a loose file.
int FindTemplateIndex(std::string_view path);
// The same in `table`.
int FindTemplateIndex(const std::vector<PckTemplate>& table, std::string_view path);

// The path inside the archive of `tmpl` for a listed path: every occurrence of removepath
// removed, ignoring case; the path itself when removepath is empty.
std::string StripRemovePath(const PckTemplate& tmpl, std::string_view path);

}  // namespace update
