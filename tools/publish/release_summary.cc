// What release prints: a few lines for the operator, or one JSON object for a script.
#include <string>

#include "cli/json_text.h"
#include "release.h"
#include "update/signed_document.h"

namespace publish {

using cli::JsonArray;
using cli::JsonObject;
using cli::JsonString;
namespace {

using Outcome = ReleaseSummary::Outcome;

// The words scripts see as "outcome" in the JSON, so rewording one changes that output for its
// readers. The switch has no default, which lets a compiler that checks enum switches point out a
// new Outcome without a word here.
const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kPublished:
      return "published";
    case Outcome::kDocumentsOnly:
      return "documents";
    case Outcome::kNothingChanged:
      return "nothing";
    case Outcome::kFinished:
      return "finished";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

// Only 1 takes the singular, so 0 gives "0 files".
std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The separator goes in front of a name once `out` holds text: "a", "b" give "a, b", and an empty
// list gives "".
std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

std::string Counts(const ReleaseSummary& s) {
  std::string out = Plural(s.files, "file", "files");
  // A first published update has nothing to be compared with, so it shows the file count alone:
  // "120 files". Update 2 with three changes and one addition shows "120 files, 3 changed, 1
  // added, 0 removed". Other outcomes show the differences even at number 1.
  if (s.number > 1 || s.outcome != Outcome::kPublished) {
    out += ", " + std::to_string(s.changed.size()) + " changed, " + std::to_string(s.added.size()) +
           " added, " + std::to_string(s.removed.size()) + " removed";
  }
  return out;
}

}  // namespace

// Finished and nothing-changed releases return their own line from the switch; the other two set a
// headline and go on to the detail lines below it.
std::string ReleaseSummaryText(const ReleaseSummary& s) {
  // Stands before a participle, so one sentence serves both runs: "would be written" when dry,
  // "written" otherwise.
  const std::string would = s.dry_run ? "would be " : "";
  std::string out;
  switch (s.outcome) {
    case Outcome::kFinished:
      return "Update " + std::to_string(s.number) + " " +
             (s.dry_run ? "would be finished: an interrupted run left it complete in the "
                          "staging folder\n"
                        : "published: finished what an interrupted run had left half moved into "
                          "the tree (the client folder was not read this time)\n");
    case Outcome::kNothingChanged:
      out = "Nothing to publish: the client matches update " + std::to_string(s.number) + " (" +
            Plural(s.files, "file", "files") + ")";
      // A release without changes can still restore compressed copies, so they are reported here,
      // before the early return skips the copies line below.
      if (s.copies > 0) {
        out += "; " + Plural(s.copies, "missing copy", "missing copies") + " " +
               (s.dry_run ? "would be put back" : "put back");
      }
      return out + "\n";
    case Outcome::kDocumentsOnly:
      out = (s.dry_run ? "Dry run: update " : "Update ") + std::to_string(s.number) +
            (s.dry_run ? " would stay" : " stays") + ": no client file changed (" + Counts(s) +
            "); version.ini " + would + "renewed\n";
      break;
    case Outcome::kPublished:
      out = (s.dry_run ? "Dry run: update " : "Update ") + std::to_string(s.number) + " " + would +
            "published: " + Counts(s) + "\n";
      break;
  }
  // Only a dry run names the files; a real one leaves it at the counts in the headline.
  if (s.dry_run) {
    for (const std::string& n : s.changed) out += "  changed " + n + "\n";
    for (const std::string& n : s.added) out += "  added " + n + "\n";
    for (const std::string& n : s.removed) out += "  removed " + n + "\n";
  }
  if (!s.lists.empty()) out += "  lists " + would + "written: " + Joined(s.lists) + "\n";
  if (s.copies > 0) {
    out += "  copies " + would + "written: " + std::to_string(s.copies);
    // The size belongs to copies actually written, so a dry run gives just their number.
    if (!s.dry_run) out += " (" + std::to_string(s.copy_bytes) + " bytes)";
    out += "\n";
  }
  // This line has no "would be" form: it reads correctly only while a dry run, which writes
  // nothing, leaves `patches` at 0.
  if (s.patches > 0) {
    out += "  patches written: " + std::to_string(s.patches) + " (" +
           std::to_string(s.patch_bytes) + " bytes, for changed files whose whole copies have " +
           std::to_string(s.patched_copy_bytes) + " bytes)\n";
  }
  out += "  protection key: Level " + std::to_string(s.key_level);
  // `previous_key_level` is -1 without a previous release and would be printed as such, so
  // `key_changed` has to stay false then.
  if (s.key_changed) {
    out += ", new (previous Level " + std::to_string(s.previous_key_level) +
           "); players' launchers re-key their archives";
  }
  out += "\n";
  if (!s.launchers.empty()) {
    // Build 0 without launchers prints no launcher line at all.
    out += "  launcher build " + std::to_string(s.launcher_build) + " (was " +
           std::to_string(s.previous_launcher_build) + "): " + Joined(s.launchers) + "\n";
  } else if (s.launcher_build > 0) {
    out += "  launcher build " + std::to_string(s.launcher_build) + " (unchanged)\n";
  }
  if (s.signed_documents) {
    out += "  signed by " + Plural(s.signatures, "key", "keys") + ", valid until " +
           update::FormatUtcTime(s.expires) + "\n";
  } else {
    out += "  not signed\n";
  }
  return out;
}

// Every outcome yields the same keys, so a finished release also carries the fields the text form
// leaves out, with whatever values the summary holds.
std::string ReleaseSummaryJson(const ReleaseSummary& s) {
  JsonObject o;
  o.Bool("dry_run", s.dry_run)
      .Str("outcome", OutcomeName(s.outcome))
      .Int("update", s.number)
      .Int("previous_update", s.previous)
      .Int("files", int64_t(s.files))
      .Strings("changed", s.changed)
      .Strings("added", s.added)
      .Strings("removed", s.removed)
      .Int("copies", int64_t(s.copies))
      .Int("copy_bytes", int64_t(s.copy_bytes))
      .Int("patches", int64_t(s.patches))
      .Int("patch_bytes", int64_t(s.patch_bytes))
      .Int("patched_copy_bytes", int64_t(s.patched_copy_bytes))
      .Strings("lists", s.lists)
      .Int("key_level", s.key_level)
      .Int("previous_key_level", s.previous_key_level)
      .Bool("key_changed", s.key_changed)
      .Int("launcher_build", s.launcher_build)
      .Int("previous_launcher_build", s.previous_launcher_build)
      .Strings("launchers", s.launchers)
      .Bool("signed", s.signed_documents)
      .Int("signatures", int64_t(s.signatures));
  // The key stays present as null when unsigned; formatting the default 0 would give a date in
  // 1970.
  if (s.signed_documents) {
    o.Str("expires", update::FormatUtcTime(s.expires));
  } else {
    o.Null("expires");
  }
  // Only the JSON form carries the warnings; the text form does not repeat them.
  o.Strings("warnings", s.warnings);
  return o.Text() + "\n";
}

}  // namespace publish
