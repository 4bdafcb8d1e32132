/*
 * Tests run real programs against a folder served over HTTP. SetUp checks what the environment
 * offers, then starts the server on an empty "srv"; a test fills that folder through Path and
 * starts programs through Run, or through Must when exit code 0 is required.
 */
#pragma once

// The end-to-end fixture of the programs against a tree served by nginx: the three programs
// (from PCKTOOL, LAUNCHER_PUBLISH, LAUNCHER_CLI), a temporary folder and nginx serving its "srv".

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/nginx_server.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace e2e {

class ServedProgramsTest : public ::testing::Test {
 protected:
  using Result = testing_util::ProgramResult;

  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the std::string assignments below never receive a null
    // pointer. An empty but set variable passes.
    for (const char* var : {"PCKTOOL", "LAUNCHER_PUBLISH", "LAUNCHER_CLI"}) {
      if (std::getenv(var) == nullptr) GTEST_SKIP() << var << " is not set";
    }
    if (!testing_util::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    pcktool_ = std::getenv("PCKTOOL");
    publish_ = std::getenv("LAUNCHER_PUBLISH");
    cli_ = std::getenv("LAUNCHER_CLI");
    std::filesystem::create_directories(Path("srv"));
    std::filesystem::create_directories(Path("nginx"));
    nginx_ = std::make_unique<testing_util::NginxServer>(Path("srv"), Path("nginx"));
    ASSERT_TRUE(nginx_->running());
  }
  // Runs after a skip too, when nginx_ is still null and reset does nothing. Otherwise the server
  // object goes while dir_ still exists.
  void TearDown() override { nginx_.reset(); }

  std::string Path(const std::string& rel) const { return dir_.path() + "/" + rel; }

  Result Run(const std::string& exe, const std::vector<std::string>& args) {
    return testing_util::RunProgram(exe, args, dir_.path());
  }

  // A failed ASSERT_EQ leaves only Must; the calling test continues unless it checks
  // HasFatalFailure().
  void Must(const std::string& exe, const std::vector<std::string>& args) {
    Result r = Run(exe, args);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }

  testing_util::TempDir dir_;
  std::unique_ptr<testing_util::NginxServer> nginx_;
  std::string pcktool_, publish_, cli_;
};

}  // namespace e2e
