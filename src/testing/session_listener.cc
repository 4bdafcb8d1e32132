#include "testing/session_listener.h"

#include <set>
#include <sstream>

#include "app/session.h"

namespace testing_util {
namespace {

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

}  // namespace

SessionListener::SessionListener() {
  verify::ResetSession();
  fresh_ = verify::DescribeSession();
}

void SessionListener::OnTestEnd(const ::testing::TestInfo& /*test*/) {
  const std::string changed = ChangedLines(fresh_, verify::DescribeSession());
  if (!changed.empty()) {
    // Recorded against the test that just ended (GoogleTest still counts it as running).
    ADD_FAILURE() << "The test left the session changed; reset these in its fixture:\n" << changed;
  }
  verify::ResetSession();
}

std::string ChangedLines(const std::string& fresh, const std::string& now) {
  const std::set<std::string> before = Lines(fresh);
  std::string changed;
  std::istringstream in(now);
  for (std::string line; std::getline(in, line);) {
    if (!before.count(line)) changed += line + '\n';
  }
  return changed;
}

namespace {
const SessionListener* g_installed = nullptr;
}  // namespace

void InstallSessionListener() {
  auto* listener = new SessionListener;
  ::testing::UnitTest::GetInstance()->listeners().Append(listener);
  g_installed = listener;
}

const SessionListener* InstalledSessionListener() { return g_installed; }

}  // namespace testing_util
