// Merging update lists: one list adds N names, the next removes them all (or half of them), as
// when an update takes back what the one before it added.
//
//   list_merge_bench [--benchmark_...]
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/update_run.h"

namespace {

std::vector<std::string> Lines(int n, bool remove) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    out.push_back("models\\npc\\group" + std::to_string(i % 997) + "\\Item_" + std::to_string(i) +
                  ".ski=" + (remove ? "" : "0123456789ABCDEF0123456789ABCDEF"));
  }
  return out;
}

// state.range(0) names added; state.range(1) of them removed by the next list.
void BM_RemoveWhatTheListBeforeAdded(benchmark::State& state) {
  const int added = static_cast<int>(state.range(0));
  const std::vector<std::string> adds = Lines(added, false);
  const std::vector<std::string> removals = Lines(static_cast<int>(state.range(1)), true);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> merged;
    verify::UpdateListMerge merge(merged);
    verify::MergeUpdateList(adds, merge);
    state.ResumeTiming();
    verify::MergeUpdateList(removals, merge);
    benchmark::DoNotOptimize(merged.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_RemoveWhatTheListBeforeAdded)
    ->Args({100000, 50000})
    ->Args({100000, 100000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
