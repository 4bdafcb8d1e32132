/*
 * Holds the current ui port as one atomic, non-owning pointer; CurrentUi throws logic_error while
 * it is null.
 */
#include "shell/ui.h"

#include <atomic>
#include <stdexcept>

namespace shell {
namespace {
std::atomic<Ui*> g_ui{nullptr};
}  // namespace

void SetUi(Ui* ui) { g_ui = ui; }

bool HasUi() { return g_ui.load() != nullptr; }

Ui& CurrentUi() {
  Ui* ui = g_ui.load();
  if (ui == nullptr) throw std::logic_error("no ui port set");
  return *ui;
}

}  // namespace shell
