// End to end: every program answers --version with its version and the launcher build compiled
// in; launcher-cli also names the client it would serve. The operators' long commands draw their
// progress line (files, bytes) on a terminal only: run under script(1) they do, into files they
// do not, and what they print on stdout stays whole either way.
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/app_state.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_util::ProgramResult;
using testing_util::ReadFileAt;
using testing_util::WriteFileAt;

constexpr const char* kKeyNone = "00000000000000000000000000000000";

class VersionAndProgressTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& rel) const { return dir_.path() + "/" + rel; }

  // The program named by `var` in the environment, or empty (the test is then skipped).
  static std::string Program(const char* var) {
    const char* exe = std::getenv(var);
    return exe ? exe : "";
  }

  ProgramResult Run(const std::string& exe, const std::vector<std::string>& args) {
    return testing_util::RunProgram(exe, args, dir_.path());
  }

  // `exe args` on a pseudo-terminal of a terminal type that draws (script(1)); what the terminal
  // showed, both streams together.
  ProgramResult RunOnTerminal(const std::string& exe, const std::vector<std::string>& args) {
    std::string command = "env TERM=xterm " + testing_util::ShellQuote(exe);
    for (const std::string& a : args) command += " " + testing_util::ShellQuote(a);
    return Run("script", {"-qec", command, "/dev/null"});
  }

  testing_util::TempDir dir_;
};

TEST_F(VersionAndProgressTest, EveryProgramAnswersVersion) {
  const std::regex first_line(
      std::string(R"(^([a-z-]+) [0-9]+\.[0-9]+\.[0-9]+ \(launcher build )") +
      shell::kLauncherBuild + R"(\)\n)");
  std::string version;
  int seen = 0;
  for (const auto& [var, name] :
       {std::pair{"PCKTOOL", "pcktool"}, std::pair{"LAUNCHER_PUBLISH", "launcher-publish"},
        std::pair{"LAUNCHER_CLI", "launcher-cli"}, std::pair{"LAUNCHER_GUI", "launcher"}}) {
    const std::string exe = Program(var);
    if (exe.empty()) continue;
    SCOPED_TRACE(name);
    ++seen;
    // The window launcher answers without a display.
    ProgramResult r = Run("env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", exe, "--version"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, first_line)) << r.out;
    EXPECT_EQ(m[1].str(), name);
    // One version for all of them.
    const std::string line = r.out.substr(0, r.out.find('\n'));
    const std::string this_version = line.substr(line.find(' ') + 1);
    if (version.empty()) version = this_version;
    EXPECT_EQ(this_version, version);
    EXPECT_EQ(r.err, "");
  }
  if (seen == 0) GTEST_SKIP() << "no program is part of this build";
}

TEST_F(VersionAndProgressTest, LauncherCliVersionNamesTheClient) {
  const std::string cli = Program("LAUNCHER_CLI");
  if (cli.empty()) GTEST_SKIP() << "LAUNCHER_CLI is not set";
  fs::create_directories(Path("player/element"));
  ProgramResult r = Run(cli, {"--root", Path("player"), "--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("settings file: " + Path("player/launcher.ini") + " (not found)\n"),
            std::string::npos)
      << r.out;

  WriteFileAt(Path("player/launcher.ini"),
              "[Options]\r\nVersion=7\r\n[UpdateServers]\r\nServerCount=2\r\n"
              "UpdateServerHost_1=http://one.example/\r\nUpdateServerName_1=One\r\n"
              "UpdateServerHost_2=http://two.example/\r\nUpdateServerName_2=Two\r\n"
              "CurrentServer=2\r\n");
  const std::string before = ReadFileAt(Path("player/launcher.ini"));
  // Any command named with it is not run: --version answers alone.
  r = Run(cli, {"--root", Path("player") + "/", "update", "--version"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\nsettings file: " + Path("player/launcher.ini") +
                       "\ninstalled update: 7\nupdate server: Two http://two.example/ (2 of 2)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFileAt(Path("player/launcher.ini")), before);  // read, never written
  EXPECT_FALSE(fs::exists(Path("player/launcher.log")));

  WriteFileAt(Path("player/launcher.ini"), "[Options]\r\nLauncherBuild=9\r\n");
  r = Run(cli, {"--root", Path("player"), "--version"});
  EXPECT_NE(r.out.find("\ninstalled update: 1\ninstalled window launcher build: 9\n"
                       "update server: none configured\n"),
            std::string::npos)
      << r.out;
}

TEST_F(VersionAndProgressTest, LongToolCommandsShowProgressOnATerminalOnly) {
  const std::string pcktool = Program("PCKTOOL"), publish = Program("LAUNCHER_PUBLISH");
  if (pcktool.empty() || publish.empty()) GTEST_SKIP() << "PCKTOOL or LAUNCHER_PUBLISH not set";
  if (Run("script", {"-qec", "true", "/dev/null"}).code != 0) GTEST_SKIP() << "no script(1)";
  std::string big;
  for (int i = 0; i < 20000; ++i) big += std::to_string(i * 7919 % 10007) + "\n";
  WriteFileAt(Path("client/element/loose.txt"), "a loose file\n");
  WriteFileAt(Path("files/a.txt"), "first\n");
  WriteFileAt(Path("files/b.txt"), big);
  const std::string pck = Path("client/element/models.pck");
  ASSERT_EQ(Run(pcktool, {"create", pck}).code, 0);
  ASSERT_EQ(Run(pcktool, {"add", pck, Path("files"), "a.txt", "b.txt", "--as", "models\\a.txt",
                          "--as", "models\\b.txt"})
                .code,
            0);

  // Off a terminal: the listing alone, nothing on stderr.
  ProgramResult plain = Run(pcktool, {"md5", pck});
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  ASSERT_NE(plain.out.find("models\\b.txt="), std::string::npos) << plain.out;

  // On a terminal the progress line counts entries and bytes, and gives way to each listed line.
  ProgramResult shown = RunOnTerminal(pcktool, {"md5", pck});
  ASSERT_EQ(shown.code, 0) << shown.out;
  EXPECT_NE(shown.out.find("0/2 files, 0 B/"), std::string::npos) << shown.out;
  std::string listing;  // the terminal's lines, progress lines taken away
  for (size_t at = 0; at < shown.out.size();) {
    size_t end = shown.out.find("\r\n", at);
    if (end == std::string::npos) end = shown.out.size();
    std::string line = shown.out.substr(at, end - at);
    const size_t cleared = line.rfind("\r\x1b[K");
    if (cleared != std::string::npos) line = line.substr(cleared + 4);
    if (!line.empty()) listing += line + "\n";
    at = end + 2;
  }
  EXPECT_EQ(listing, plain.out);

  ProgramResult compact = RunOnTerminal(pcktool, {"compact", pck});
  EXPECT_EQ(compact.code, 0) << compact.out;
  EXPECT_NE(compact.out.find("0/2 files"), std::string::npos) << compact.out;
  EXPECT_NE(compact.out.find("\r\x1b[K" + pck + ": "), std::string::npos) << compact.out;
  EXPECT_EQ(Run(pcktool, {"compact", pck}).err, "");

  ProgramResult rekey = RunOnTerminal(
      pcktool, {"rekey", pck, "--from", "none", "--to", "03443322118877665500000000000000"});
  EXPECT_EQ(rekey.code, 0) << rekey.out;
  // (Elided in its middle to the terminal's width.)
  EXPECT_NE(rekey.out.find("\r\x1b[Krekeying /"), std::string::npos) << rekey.out;
  EXPECT_NE(rekey.out.find("the file table..."), std::string::npos) << rekey.out;
  EXPECT_EQ(rekey.out.substr(rekey.out.size() - 4), "\r\x1b[K") << rekey.out;  // taken away
  ProgramResult rekey_back =
      Run(pcktool, {"rekey", pck, "--from", "03443322118877665500000000000000", "--to", "none"});
  EXPECT_EQ(rekey_back.code, 0) << rekey_back.err;
  EXPECT_EQ(rekey_back.err, "");

  ProgramResult release = RunOnTerminal(
      publish, {"release", Path("srv1"), "--client", Path("client"), "--key", kKeyNone});
  EXPECT_EQ(release.code, 0) << release.out;
  EXPECT_NE(release.out.find("hashing and compressing: 0/3 files"), std::string::npos)
      << release.out;
  EXPECT_NE(release.out.find("3/3 files"), std::string::npos) << release.out;
  ProgramResult quiet =
      Run(publish, {"release", Path("srv2"), "--client", Path("client"), "--key", kKeyNone});
  EXPECT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.out.find("files,"), std::string::npos) << quiet.out;
  EXPECT_EQ(quiet.err.find("files,"), std::string::npos) << quiet.err;
}

}  // namespace
