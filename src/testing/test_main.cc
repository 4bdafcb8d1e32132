// The main of the core's test programs: GoogleTest's, with the session listener.
#include <gtest/gtest.h>

#include "testing/session_listener.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testing_util::InstallSessionListener();
  return RUN_ALL_TESTS();
}
