/*
 * Checks how the server list is loaded at start-up, replaced from a published version document and
 * stepped through round robin, along with the address test and the text replacement. Each list
 * test writes a launcher.ini into a temporary folder, loads it and then compares Servers(), the
 * file and what the ui recorded. Refresh tests begin with two loaded servers, the second selected,
 * and put the document's lines into App().VersionInfo before calling RefreshServerList. The list
 * and the app state are shared by the whole process, so the fixture resets both before and after a
 * test.
 */
#include "shell/server_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "shell/app_state.h"
#include "shell/settings.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"

namespace shell {
namespace {

class ServerListTest : public ::testing::Test {
 protected:
  ServerListTest() {
    ResetAppState();
    ResetServers();
    App().LauncherDir = dir_.ProgramDir();
  }
  // ResetServers also drops the notification, which may capture this fixture or a test's local
  // variable and must not outlive either.
  ~ServerListTest() override {
    ResetServers();
    ResetAppState();
  }

  void WriteIni(const std::string& text) { dir_.WriteFile("launcher.ini", text); }
  // The raw text, so comparing it with what was written shows that the file was not touched at
  // all.
  std::string Ini() const { return dir_.ReadFile("launcher.ini"); }

  testing_util::TempDir dir_;
  testing_util::RecordingUi ui_;
};

struct StartupCase {
  const char* name;
  const char* ini;
  std::vector<ServerRec> list;
  // Counted from 0, while CurrentServer in the ini text counts from 1: CurrentServer=2 is index 1.
  int index;
};

TEST_F(ServerListTest, StartupLoading) {
  const StartupCase cases[] = {
      {"selected second",
       "[UpdateServers]\r\nServerCount=2\r\nUpdateServerHost_1=http://a/\r\n"
       "UpdateServerName_1=A\r\nUpdateServerHost_2=http://b/\r\nUpdateServerName_2=B\r\n"
       "CurrentServer=2\r\n",
       {{"http://a/", "A"}, {"http://b/", "B"}},
       1},
      {"missing keys default to localhost, CurrentServer defaults to 1",
       "[UpdateServers]\r\nServerCount=2\r\nUpdateServerHost_2=http://b/\r\n",
       {{"localhost", "localhost"}, {"http://b/", "localhost"}},
       0},
      {"CurrentServer beyond the list selects the first",
       "[UpdateServers]\r\nServerCount=1\r\nUpdateServerHost_1=http://a/\r\n"
       "UpdateServerName_1=A\r\nCurrentServer=5\r\n",
       {{"http://a/", "A"}},
       0},
      {"CurrentServer below 1 selects the first",
       "[UpdateServers]\r\nServerCount=2\r\nUpdateServerHost_1=http://a/\r\n"
       "UpdateServerName_1=A\r\nUpdateServerHost_2=http://b/\r\nUpdateServerName_2=B\r\n"
       "CurrentServer=-3\r\n",
       {{"http://a/", "A"}, {"http://b/", "B"}},
       0},
  };
  for (const StartupCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a list left by the previous case could hide a load that changed nothing.
    ResetServers();
    WriteIni(c.ini);
    ASSERT_TRUE(LoadServerList());
    EXPECT_EQ(Servers().ServerList, c.list);
    EXPECT_EQ(Servers().CurrentServerIndex, c.index);
    EXPECT_EQ(Servers().UpdateServerUrl, c.list[static_cast<size_t>(c.index)].IP);
  }
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(ServerListTest, StartupWithoutServersShowsMessage) {
  // The first text has no UpdateServers section, so the count falls back to its default, which is
  // refused just like 0 and -2.
  for (const char* ini : {"[Options]\r\nVersion=3\r\n", "[UpdateServers]\r\nServerCount=0\r\n",
                          "[UpdateServers]\r\nServerCount=-2\r\n"}) {
    SCOPED_TRACE(ini);
    ui_.messages.clear();
    WriteIni(ini);
    EXPECT_FALSE(LoadServerList());
    EXPECT_EQ(ui_.messages, std::vector<std::string>{"Сервера обновлений не найдены"});
    // The count is checked before the list is touched, so a refused start-up leaves it as it was,
    // here empty.
    EXPECT_TRUE(Servers().ServerList.empty());
  }
}

class RefreshServerListTest : public ServerListTest {
 protected:
  RefreshServerListTest() {
    WriteIni(kIni);
    // EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(LoadServerList());
    // Applies the selection as the main window's notification does, and counts the calls so tests
    // can tell a replaced list from an untouched one.
    SetServerChangeNotification([this] {
      ++notifications_;
      ApplyCurrentServer();
    });
  }
  static constexpr const char* kIni =
      "[UpdateServers]\r\nServerCount=2\r\nUpdateServerHost_1=http://a/\r\n"
      "UpdateServerName_1=A\r\nUpdateServerHost_2=http://b/\r\nUpdateServerName_2=B\r\n"
      "CurrentServer=2\r\n";
  int notifications_ = 0;
};

TEST_F(RefreshServerListTest, UnchangedOrAbsentListLeavesEverything) {
  // The first two documents give no count, which ends the refresh before any number is read. The
  // third gives the very list already loaded, so the comparison finds no difference.
  const std::vector<std::vector<std::string>> documents = {
      {"Version=5"},
      {"Version=5", "UpdateServersCount="},
      {"UpdateServersCount=2", "UpdateServerHost_1=http://a/", "UpdateServerName_1=A",
       "UpdateServerHost_2=http://b/", "UpdateServerName_2=B"},
  };
  for (const auto& doc : documents) {
    App().VersionInfo = doc;
    EXPECT_FALSE(RefreshServerList());
  }
  EXPECT_EQ(Ini(), kIni);
  EXPECT_EQ(notifications_, 0);
  EXPECT_EQ(Servers().UpdateServerUrl, "http://b/");
}

TEST_F(RefreshServerListTest, NewListIsTakenAndWritten) {
  // Same count, a name differing only in case is a different list.
  App().VersionInfo = {"UpdateServersCount=3", "UpdateServerHost_1=http://a/",
                       "UpdateServerName_1=a", "UpdateServerHost_2=https://c/x/",
                       "UpdateServerName_2=C", "UpdateServerHost_3=http://d/"};
  ASSERT_TRUE(RefreshServerList());
  std::vector<ServerRec> expected = {{"http://a/", "a"}, {"https://c/x/", "C"}, {"http://d/", ""}};
  EXPECT_EQ(Servers().ServerList, expected);
  EXPECT_EQ(Servers().CurrentServerIndex, 1);
  EXPECT_EQ(Servers().UpdateServerUrl, "https://c/x/");
  // One call for the whole replacement, however many entries changed.
  EXPECT_EQ(notifications_, 1);
  EXPECT_EQ(ReadIniInteger(kUpdateServers, "ServerCount", 0), 3);
  EXPECT_EQ(ReadIniString(kUpdateServers, "UpdateServerHost_2", ""), "https://c/x/");
  EXPECT_EQ(ReadIniString(kUpdateServers, "UpdateServerName_1", ""), "a");
  // The default "?" tells an empty name that was written from a key that is absent. A server
  // without a name is accepted; one without an address is not.
  EXPECT_EQ(ReadIniString(kUpdateServers, "UpdateServerName_3", "?"), "");
}

TEST_F(RefreshServerListTest, ShorterListWithSelectedServerRemovedSelectsFirst) {
  App().VersionInfo = {"UpdateServersCount=1", "UpdateServerHost_1=http://z/",
                       "UpdateServerName_1=Z"};
  ASSERT_TRUE(RefreshServerList());
  // Index 1 no longer exists in a list of one, so the selection falls back to 0.
  EXPECT_EQ(Servers().CurrentServerIndex, 0);
  EXPECT_EQ(Servers().UpdateServerUrl, "http://z/");
  // The selection in the file is left for the next start-up to correct.
  EXPECT_EQ(ReadIniInteger(kUpdateServers, "CurrentServer", 0), 2);
}

TEST_F(RefreshServerListTest, BadPublishedListIsRefusedWhole) {
  // Each document differs from the loaded list, so it gets past the comparison and reaches the
  // checks. In the first, entry 1 is good and entry 2 is not, and still nothing of it is taken.
  const std::vector<std::vector<std::string>> documents = {
      {"UpdateServersCount=2", "UpdateServerHost_1=http://a/", "UpdateServerName_1=A",
       "UpdateServerHost_2=file:///etc/", "UpdateServerName_2=B"},
      {"UpdateServersCount=1", "UpdateServerName_1=A"},  // no address at all
      {"UpdateServersCount=1", "UpdateServerHost_1=ftp://a/"},
      // A document cut short inside an address: requests would go to "http://127.0.0.1version.ini".
      {"UpdateServersCount=2", "UpdateServerHost_1=http://a/", "UpdateServerName_1=A",
       "UpdateServerHost_2=http://127.0.0.1"},
      {"UpdateServersCount=0"},
      {"UpdateServersCount=100000"},
  };
  for (const auto& doc : documents) {
    SCOPED_TRACE(doc[0]);
    // Cleared for each document, so the single red message expected below belongs to this one.
    // Checking stops at the first bad entry, hence one message and not several.
    ui_.fragments.clear();
    App().VersionInfo = doc;
    EXPECT_FALSE(RefreshServerList());
    ASSERT_EQ(ui_.TextsIn(kRed).size(), 1u);
    EXPECT_TRUE(ui_.TextsIn(kRed)[0].starts_with("Список серверов обновлений отклонён: "));
  }
  // Writing starts only after every entry has passed, so a refusal leaves the file identical to
  // the text it began with.
  EXPECT_EQ(Ini(), kIni);
  EXPECT_EQ(notifications_, 0);
  EXPECT_EQ(Servers().ServerList.size(), 2u);
  EXPECT_EQ(Servers().UpdateServerUrl, "http://b/");
}

TEST_F(RefreshServerListTest, NonNumericCountRaises) {
  // The text is not empty, so it counts as a published list, and turning it into a number is what
  // raises. That happens before the list or the file is changed.
  App().VersionInfo = {"UpdateServersCount=two"};
  EXPECT_THROW(RefreshServerList(), platform::Error);
}

TEST_F(ServerListTest, SelectNextServerRoundRobin) {
  WriteIni(
      "[UpdateServers]\r\nServerCount=3\r\nUpdateServerHost_1=http://a/\r\n"
      "UpdateServerHost_2=http://b/\r\nUpdateServerHost_3=http://c/\r\nCurrentServer=3\r\n");
  ASSERT_TRUE(LoadServerList());
  int notified = 0;
  SetServerChangeNotification([&] { ++notified; });

  // The third server is selected, index 2; the next index would be 3, past the end, so it wraps to
  // 0 and the file gets 1.
  SelectNextServer();
  EXPECT_EQ(Servers().CurrentServerIndex, 0);
  EXPECT_EQ(Servers().UpdateServerUrl, "http://a/");
  EXPECT_EQ(Servers().PreviousServerUrl, "http://c/");
  EXPECT_TRUE(Servers().ServerChanged);
  EXPECT_EQ(ReadIniInteger(kUpdateServers, "CurrentServer", 0), 1);

  // A second switch in the same showing keeps the address the request was built with.
  SelectNextServer();
  EXPECT_EQ(Servers().UpdateServerUrl, "http://b/");
  EXPECT_EQ(Servers().PreviousServerUrl, "http://c/");
  EXPECT_EQ(ReadIniInteger(kUpdateServers, "CurrentServer", 0), 2);
  EXPECT_EQ(notified, 2);

  Servers().ServerChanged = false;  // the next showing of the dialog
  SelectNextServer();
  EXPECT_EQ(Servers().PreviousServerUrl, "http://b/");
  EXPECT_EQ(Servers().UpdateServerUrl, "http://c/");
}

TEST(ServerUrlTest, SupportedSchemes) {
  const std::pair<const char*, bool> cases[] = {
      {"http://host/", true},
      {"https://host:8443/base/", true},
      {"HTTP://Host/", true},
      {"http://127.0.0.1:80/a/b/", true},
      {"file:///etc/passwd", false},
      {"ftp://host/", false},
      {"localhost", false},
      {"", false},
      {"http://", false},
      {"http:///path", false},
      {"https://h/\r\nX: y", false},
      {"http://h o/", false},
      {"gopher://h/", false},
      {" http://h/", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(IsSupportedServerUrl(url), ok) << url;
}

TEST(ServerUrlTest, ReplaceAll) {
  EXPECT_EQ(ReplaceAll("http://a/x?u=http://a/", "http://a/", "https://bb/"),
            "https://bb/x?u=https://bb/");
  // The search resumes after the inserted text, at positions 0, 2 and 4, so the letters just put
  // in are not matched again.
  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");  // no endless loop on growing text
  // An empty pattern would match at every position, so the text comes back unchanged before any
  // search.
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAll("abc", "zz", "x"), "abc");
}

}  // namespace
}  // namespace shell
