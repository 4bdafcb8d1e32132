#include "update/archive_templates.h"

#include "platform/text.h"
#include "update/hidden_string.h"
#include "update/update_state.h"

namespace update {

namespace {

// The built-in archives, scrambled (DecodeHiddenString): the prefix, then the archive name.
struct ScrambledTemplate {
  const char* findpath;
  const char* pckname;
};

// The order of the rows is the matching order. The array's size comes from kBuiltInTemplateCount,
// so change both together: one row too many does not compile, and one too few leaves a pair of
// null pointers for DecodeHiddenString.
constexpr ScrambledTemplate kBuiltIn[kBuiltInTemplateCount] = {
    {"31323538333831313542324230333034", "3132353833383131354232423033"},
    {"303234323234313135333246313532423339", "30323432323431313533324631353242"},
    {"303535323245303334373345313532423339", "30353532324530333437334531353242"},
    {"3143353833323132354533463243", "314335383332313235453346"},
    {"30323546333731333537334530333034", "3032354633373133353733453033"},
    {"31343531333031323531333830333034", "3134353133303132353133383033"},
    {"3032353832333139353633463243", "303235383233313935363346"},
    {"314334323235314535313130", "31433432323531453531"},
    {"3138353932323132343032413131334230303635", "313835393232313234303241313133423030"},
    {"313735383338303334313130", "31373538333830333431"},
    {"31433536323630343645", "3143353632363034"},
    {"30353532323430353533323531453034", "3035353232343035353332353145"},
    {"30373532333131323436324430343331304135373045", "3037353233313132343632443034333130413537"},
    {"31323546333730353533324630343344313734413045", "3132354633373035353332463034334431373441"},
    {"31303539334631413533333831393337304234413045", "3130353933463141353333383139333730423441"},
    {"30323534323431453432333830333034", "3032353432343145343233383033"},
    {"303735453332313235443130", "30373545333231323544"},
};

}  // namespace

void AddArchiveTemplate(std::string_view pckname, std::string_view findpath,
                        std::string_view removepath) {
  PckTemplate& tmpl = Updater().ArchiveTemplates.emplace_back();
  tmpl.pckname = pckname;
  tmpl.findpath = findpath;
  tmpl.removepath = removepath;
}

void InitArchiveTemplates() {
  Updater().ArchiveTemplates.clear();
  Updater().ArchiveTemplates.reserve(kBuiltInTemplateCount);
  for (const ScrambledTemplate& s : kBuiltIn) {
    std::string findpath = DecodeHiddenString(s.findpath);
    std::string pckname = DecodeHiddenString(s.pckname);
    AddArchiveTemplate(pckname, findpath, "");
  }
}

int FindTemplateIndex(std::string_view path) {
  return FindTemplateIndex(Updater().ArchiveTemplates, path);
}

int FindTemplateIndex(const std::vector<PckTemplate>& table, std::string_view path) {
  for (size_t i = 0; i < table.size(); ++i) {
    const std::string& prefix = table[i].findpath;
    if (path.substr(0, prefix.size()) == prefix) return int(i);
  }
  return -1;
}

std::string StripRemovePath(const PckTemplate& tmpl, std::string_view path) {
  // This return is needed for the loop below: an empty search text is found at start each time,
  // start would not move, and the loop would not end.
  if (tmpl.removepath.empty()) return std::string(path);
  // Case-insensitive removal: search in the lower-cased text, cut from the original. Lower-casing
  // may change byte lengths outside ASCII, so the match positions are taken in the lower-cased
  // text and removal is done there when the two lengths differ.
  const std::string lower_path = platform::LowerCase(path);
  const std::string lower_remove = platform::LowerCase(tmpl.removepath);
  const bool same_length = lower_path.size() == path.size();
  std::string source = same_length ? std::string(path) : lower_path;
  std::string out;
  size_t start = 0;
  // Copies the pieces between the hits. With removepath "cut\" and path "CUT\x\Cut\b" the hits are
  // at 0 and 6, the pieces are "", "x\" and, after the loop, "b", and the result is "x\b".
  for (;;) {
    size_t hit = lower_path.find(lower_remove, start);
    if (hit == std::string::npos) break;
    out.append(source, start, hit - start);
    start = hit + lower_remove.size();
  }
  out.append(source, start, std::string::npos);
  return out;
}

}  // namespace update
