#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_util {

// Fails every test that leaves the program-wide session (verify::DescribeSession) other than a
// freshly reset one, naming the values that differ, and then resets it so that the next test
// starts clean. Under CTest each test runs in a process of its own, which hides a forgotten
// reset; run directly, or under Wine, the tests of a binary share one process.
class SessionListener : public ::testing::EmptyTestEventListener {
 public:
  // Resets the session and takes its description as the one every test must leave.
  SessionListener();

  void OnTestEnd(const ::testing::TestInfo& test) override;

 private:
  std::string fresh_;
};

// The lines of `now` that are not in `fresh` ("name=value" as found now), one per line.
std::string ChangedLines(const std::string& fresh, const std::string& now);

// Appends a SessionListener to GoogleTest's listeners (after InitGoogleTest).
void InstallSessionListener();

// The listener InstallSessionListener appended (GoogleTest owns it); null before.
const SessionListener* InstalledSessionListener();

}  // namespace testing_util
