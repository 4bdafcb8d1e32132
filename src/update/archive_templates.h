#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pck/format.h"
#include "pck/pck_stream.h"

namespace update {

// One client archive: its name, the listed-path prefix that selects it, and the check engine's
// working state while the archive is open.
struct PckTemplate {
  std::string pckname;         // element\ + pckname + ".pck" (".pkx", ".fileTable")
  std::string findpath;        // lower-case prefix of the listed paths the archive holds
  std::string removepath;      // removed from a listed path to give the inner path; empty: none
  pck::TrailerBytes pck_tail;  // protection trailer as read with the table
  std::unique_ptr<pck::TPckStream> f;  // open while the check engine works on the archive
  pck::atableentry t;                  // the file table as read
  pck::NameDictionary d;               // lower-case inner path -> index into t
  uint32_t Cur_KEY_1 = 0;              // table keys the table was read with
  uint32_t Cur_KEY_2 = 0;
  bool initialized = false;  // opened and read in the current check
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

// The path inside the archive of `tmpl` for a listed path: every occurrence of removepath
// removed, ignoring case; the path itself when removepath is empty.
std::string StripRemovePath(const PckTemplate& tmpl, std::string_view path);

}  // namespace update
