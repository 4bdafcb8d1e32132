/*
 * Supplies a reporter that discards every message, as one shared instance built on the first call;
 * callers borrow the reference and must not delete it.
 */
#include "pck/reporter.h"

namespace pck {

namespace {

class Silent final : public EngineReporter {
 public:
  void Progress(int64_t, int64_t) override {}
  void Status(const std::string&) override {}
  void ErrorLine(const std::string&) override {}
  void Trace(const std::string&) override {}
  bool SkipHungStep(const std::string&) override { return false; }
};

}  // namespace

EngineReporter& SilentReporter() {
  static Silent silent;  // no state: one for every caller
  return silent;
}

}  // namespace pck
