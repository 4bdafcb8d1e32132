#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace verify {

// How an update run ended, for the front ends' exit status.
enum class UpdateOutcome {
  kFailed,     // an error, a refusal or a cancellation ended the run
  kUpToDate,   // nothing to install ("Обновление не требуется.")
  kUpdated,    // the check engine completed the update
  kRestarted,  // a new launcher was started; the program is ending
};

// The update run behind the update button: version document, protection key, archive repair,
// launcher self-update, guild icons, update lists merged and handed to the check engine.
// `restart_after_self_update`: the window launcher replaces itself and restarts; the terminal
// front end installs the new window launcher and goes on.
UpdateOutcome UpdateRun(bool restart_after_self_update = true);

// The update button: StopRequested cleared, buttons disabled, the run, buttons enabled again and
// the stop button hidden.
UpdateOutcome rbutClick(bool restart_after_self_update = true);

// The protection-key step; false when the run must end (reported in the log).
bool ProtectKeyStep();

// Merges update lists, one after the other, into `list`: later lists win, a name appears once
// (its first spelling kept), an empty value removes the name. What the merged lines cost held
// (update::HeldListLineBytes) stays within Limits().list_held: the lines of a real client's
// updates name each of its files at most once.
class UpdateListMerge {
 public:
  // `list` starts empty; only this merge changes it.
  explicit UpdateListMerge(std::vector<std::string>& list);

  // One line of the list being merged, moved from; false, with nothing changed, when the merged
  // lines would cost more than their bound.
  bool Add(std::string& line);
  // The list being merged ends: removed names leave no gap.
  void EndList();
  // Where `name` (in any case) is in the merged list; npos when it is not there.
  size_t Find(std::string_view name) const;

 private:
  // The name index: open addressing over the positions of the merged lines, by the hash of their
  // lower-cased names, so that it costs 8 bytes a slot rather than a copy of every name.
  struct Slot {
    uint32_t at = kFree;  // the line's position, kFree or kGone
    uint32_t hash = 0;
  };
  static constexpr uint32_t kFree = UINT32_MAX;
  static constexpr uint32_t kGone = UINT32_MAX - 1;  // a removed line's slot

  // The slot of `key` (a lower-cased name) of hash `hash`, or the free slot where it would go.
  size_t Probe(std::string_view key, uint32_t hash) const;
  // Puts every live slot into a table of `size` slots (a power of two).
  void Rehash(size_t size);

  std::vector<std::string>& list_;
  std::vector<Slot> slots_;
  size_t taken_ = 0;    // slots not free (lines and removed lines)
  size_t removed_ = 0;  // lines emptied since the last EndList
  uint64_t held_ = 0;   // what the lines cost held
  uint64_t bound_ = 0;  // Limits().list_held, for the lines and the index
};

// Merges all of `lines` (copied) and ends the list; false as UpdateListMerge::Add.
bool MergeUpdateList(const std::vector<std::string>& lines, UpdateListMerge& merge);

// The merged list of the latest run (handed to the check engine).
std::vector<std::string>& UpdateList();

}  // namespace verify
