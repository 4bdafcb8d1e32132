#include "shell/ui.h"

#include <stdexcept>

#include "shell/app_state.h"

namespace shell {

void SetUi(Ui* ui) {
  Shell().UiPort = ui;
  Shell().LogLineEnded = false;  // a new panel has no line yet
}

bool HasUi() { return Shell().UiPort.load() != nullptr; }

Ui& CurrentUi() {
  Ui* ui = Shell().UiPort.load();
  if (ui == nullptr) throw std::logic_error("no ui port set");
  return *ui;
}

}  // namespace shell
