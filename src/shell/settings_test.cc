#include "shell/settings.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>  // chmod
#endif

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/path.h"
#include "shell/app_state.h"
#include "shell/log_file.h"
#include "testing/temp_dir.h"

namespace shell {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAppState();
    // Set after the reset, so that the reset cannot undo it; each settings call builds its path
    // from this folder.
    App().LauncherDir = dir_.ProgramDir();
  }
  void TearDown() override { ResetAppState(); }
  testing_util::TempDir dir_;
};

// The file exists but holds only another section, so each option takes its own default: 1 for
// Version, 0 or empty for the others checked.
TEST_F(SettingsTest, StartupReadWithoutOptionsSectionGivesDefaults) {
  dir_.WriteFile("launcher.ini", "[UpdateServers]\r\nServerCount=1\r\n");
  ReadStartupOptions();
  EXPECT_EQ(App().CurrentVersion, 1);
  EXPECT_EQ(App().ProtectLevel, 0);
  EXPECT_EQ(App().GuildIconVer, 0);
  EXPECT_FALSE(App().DebugLog);
  EXPECT_FALSE(App().HandInstall);
  EXPECT_EQ(App().HandInstallDir, "");
}

// Every value differs from its default, so an option that was not read would show. The lines end
// in a bare LF here, unlike the CR LF files of other tests.
TEST_F(SettingsTest, StartupReadTakesEveryOption) {
  dir_.WriteFile("launcher.ini",
                 "[Options]\nVersion=57\nPck=1\nPL=3\nTestVersion=60\nGuildIconVer=4\nFirstRun=1\n"
                 "CheckFails=1\nHandInstallDir=/tmp/upd\nHandInstall=1\n");
  ReadStartupOptions();
  EXPECT_EQ(App().CurrentVersion, 57);
  EXPECT_EQ(App().Pck, 1);
  EXPECT_EQ(App().ProtectLevel, 3);
  EXPECT_EQ(App().TestVersion, 60);
  EXPECT_EQ(App().GuildIconVer, 4);
  EXPECT_EQ(App().FirstRun, 1);
  EXPECT_EQ(App().CheckFails, 1);
  EXPECT_EQ(App().HandInstallDir, "/tmp/upd");
  EXPECT_TRUE(App().HandInstall);
}

// Only exactly 1 turns debug logging and the manual install button on; debug start-up empties
// the log, otherwise earlier lines stay.
TEST_F(SettingsTest, DebugAndHandInstallNeedExactlyOne) {
  struct Case {
    const char* value;
    bool on;
  };
  // "x" is not a number and must read as off without raising.
  for (Case c : {Case{"1", true}, Case{"2", false}, Case{"0", false}, Case{"x", false}}) {
    SCOPED_TRACE(c.value);
    // Written anew for each case, since the case with Debug=1 deletes it.
    dir_.WriteFile("launcher.log", "old");
    dir_.WriteFile("launcher.ini",
                   std::string("[Options]\nDebug=") + c.value + "\nHandInstall=" + c.value + "\n");
    ReadStartupOptions();
    EXPECT_EQ(App().DebugLog, c.on);
    EXPECT_EQ(App().HandInstall, c.on);
    EXPECT_EQ(platform::FileExists(dir_.ProgramDir() + "launcher.log"), !c.on);
  }
}

// The run counts from Version + 1, so a value it cannot count on from is taken as 0 and said.
TEST_F(SettingsTest, VersionOutsideTheCountableRangeIsReadAsZeroWithANotice) {
  struct Case {
    const char* value;
    int32_t version;
    bool notice;
  };
  // The cases sit on the edges of the range: 2147483646 + 1 is the largest int32_t, so that value
  // is still accepted, while counting on from 2147483647 would overflow.
  for (Case c : {Case{"0", 0, false}, Case{"2147483646", 2147483646, false},
                 Case{"2147483647", 0, true}, Case{"-1", 0, true}, Case{"-2147483648", 0, true}}) {
    SCOPED_TRACE(c.value);
    dir_.WriteFile("launcher.ini", std::string("[Options]\nVersion=") + c.value + "\n");
    std::vector<std::string> notices = ReadStartupOptions();
    EXPECT_EQ(App().CurrentVersion, c.version);
    // Fatal, because the check below indexes the first notice.
    ASSERT_EQ(notices.size(), c.notice ? 1u : 0u);
    if (c.notice) {
      EXPECT_NE(notices[0].find(c.value), std::string::npos) << notices[0];
    }
  }
}

// The comment line, the blank line and the CR LF ends must survive both writes. A key that exists
// is changed in place; a new one is added at the end of its own section.
TEST_F(SettingsTest, WritesOneKeyAndReadsItBack) {
  dir_.WriteFile("launcher.ini",
                 "; shipped with the "
                 "client\r\n[Options]\r\nVersion=1\r\n\r\n[UpdateServers]\r\nServerCount=1\r\n");
  WriteIniInteger(kOptions, "Version", 58);
  WriteIniString(kUpdateServers, "UpdateServerHost_1", "http://x/");
  EXPECT_EQ(dir_.ReadFile("launcher.ini"),
            "; shipped with the "
            "client\r\n[Options]\r\nVersion=58\r\n\r\n[UpdateServers]\r\nServerCount=1\r\n"
            "UpdateServerHost_1=http://x/\r\n");
  EXPECT_EQ(ReadIniInteger(kOptions, "Version", 1), 58);
  EXPECT_EQ(ReadIniString(kUpdateServers, "UpdateServerHost_1", ""), "http://x/");
}

TEST_F(SettingsTest, AnUnwritableSettingsFileRaisesAndStaysIntact) {
  dir_.WriteFile("launcher.ini", "[Options]\nVersion=1\n");
  ::chmod(dir_.Child("launcher.ini").c_str(), 0444);
  // On POSIX, replacing a file by rename depends on the folder's permissions, not the file's, so a
  // change to the writer must still make a read-only settings file raise.
  EXPECT_THROW(WriteIniInteger(kOptions, "Version", 2), platform::Error);
  EXPECT_EQ(dir_.ReadFile("launcher.ini"), "[Options]\nVersion=1\n");
}

// Keys that belong together (an installed update and its check mark) change in one write.
TEST_F(SettingsTest, SeveralKeysChangeTogetherOrNotAtAll) {
  dir_.WriteFile("launcher.ini", "[Options]\r\nVersion=1\r\nCheckFails=1\r\n");
  WriteIniValues(kOptions, {{"Version", "7"}, {"CheckFails", "0"}});
  EXPECT_EQ(dir_.ReadFile("launcher.ini"), "[Options]\r\nVersion=7\r\nCheckFails=0\r\n");
  ::chmod(dir_.Child("launcher.ini").c_str(), 0444);
  EXPECT_THROW(WriteIniValues(kOptions, {{"Version", "8"}, {"CheckFails", "1"}}), platform::Error);
  EXPECT_EQ(dir_.ReadFile("launcher.ini"), "[Options]\r\nVersion=7\r\nCheckFails=0\r\n");
  ::chmod(dir_.Child("launcher.ini").c_str(), 0644);
}

TEST_F(SettingsTest, VersionValue) {
  App().VersionInfo = {"Version=60", "LauncherVer=", "Bad=1x", "guildiconver=7"};
  EXPECT_EQ(VersionValue("Version"), 60);
  EXPECT_EQ(VersionValue("LauncherVer"), 0);  // empty
  EXPECT_EQ(VersionValue("Missing"), 0);
  EXPECT_EQ(VersionValue("GuildIconVer"), 7);
  EXPECT_THROW(VersionValue("Bad"), platform::Error);
  EXPECT_EQ(VersionText("Bad"), "1x");
  // A NUL in the value does not end the message where it is shown as a C string.
  App().VersionInfo = {std::string("Version=1\0x", 11)};
  try {
    VersionValue("Version");
    ADD_FAILURE() << "no error";
  } catch (const platform::Error& e) {
    EXPECT_STREQ(e.what(), "'1\\x00x' is not a valid integer value");
  }
}

// A document saved with blanks or CR LF line ends reads the same as a clean one.
TEST_F(SettingsTest, VersionDocumentValuesAreReadWithoutSurroundingBlanks) {
  // "PK_AbC= \r" loses the blank and the carriage return but keeps its own '='. "Empty= \r" is
  // trimmed to nothing before the number is parsed, so it reads as 0 instead of raising.
  App().VersionInfo = {"Version = 61\r", "ProtectKey=PK_AbC= \r", "LauncherVer=\t3", "Empty= \r"};
  EXPECT_EQ(VersionValue("Version"), 61);
  EXPECT_EQ(VersionText("ProtectKey"), "PK_AbC=");
  EXPECT_EQ(VersionValue("LauncherVer"), 3);
  EXPECT_EQ(VersionText("Empty"), "");
  EXPECT_EQ(VersionValue("Empty"), 0);
}

}  // namespace
}  // namespace shell
