#include "update/guild_icons.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/download_workers.h"
#include "net/downloads_test_helper.h"
#include "net/http_client.h"
#include "pck/archive_ops.h"
#include "pck/coding.h"
#include "pck/engine_state.h"
#include "pck/entry_codec.h"
#include "pck/pck_stream.h"
#include "pck/table_reader.h"
#include "platform/dispatcher.h"
#include "platform/error.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/retry_dialog.h"
#include "shell/server_list.h"
#include "shell/settings.h"
#include "testing/http_test_server.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "testing/utf16_text.h"
#include "update/engine_options.h"
#include "update/game_launch_test_helper.h"
#include "update/png_test_writer.h"
#include "update/update_state.h"

namespace update {
namespace {

using testing_util::HttpTestServer;

// Spelled out instead of using kGuildIconPath, so a change of that constant shows up here as
// failing requests.
constexpr const char* kEndpoint = "/klan/getfile.php";
// Passes both index checks of an installation: it is longer than 18 bytes and contains ".dds" in
// lower case.
constexpr const char* kIndex = "iconlist_guild.dds\r\n0 first guild\r\n1 second guild\r\n";
// Must stay equal to the text in guild_icons.cc, whose constant has internal linkage and cannot be
// used from here.
constexpr const char* kConnectionError = "Ошибка соединения с сервером обновлений.";

// A picture file of at least 100 bytes (a comment pads the small ones).
std::string IconPng(uint32_t width, uint32_t height, int type = PNG_COLOR_TYPE_RGBA) {
  png_test::PngImage s = png_test::Counting(width, height, type);
  // Without the padding a tiny picture could fall under kMinIconPngSize (100 bytes) and be refused
  // for its file size before its dimensions are looked at.
  s.comment_size = 200;
  return png_test::WritePng(s);
}

// Reads a little-endian 32-bit field of a DDS header. There is no bounds check, so assert the size
// of `s` first.
uint32_t U32(const std::string& s, size_t offset) {
  return pck::DecodeFixed32(reinterpret_cast<const uint8_t*>(s.data()) + offset);
}

class GuildIconsTest : public ::testing::Test {
 protected:
  GuildIconsTest() {
    shell::ResetAppState();
    shell::ResetServers();
    pck::ResetEngineState();
    shell::App().LauncherDir = dir_.ProgramDir();
    // The setting as a user may write it, with a trailing slash.
    dir_.WriteFile("launcher.ini", "[Options]\r\nGuildIconUrl=" + server_.BaseUrl() + "\r\n");
    shell::ErrorForm().SetClock([] { return uint64_t{0}; });
    net::SetTextErrorPauseForTesting(std::chrono::milliseconds(0));
    pck::Engine().ProtectionEnabled = true;
    pck::ProtectKeyRec key;
    key.Level = 2;
    key.Key1 = 0x11112222;
    key.Key2 = 0x33334444;
    pck::Engine().ProtectRec = key;
    SetNoGameRunningForTesting();
  }
  ~GuildIconsTest() override {
    server_.ReleaseWaiters();
    shell::App().AppClosing = true;  // abandoned workers end at once
    while (net::TDownloadThread::Running() > 0) platform::PumpAndWait();
    net::SetTextErrorPauseForTesting(std::chrono::milliseconds(1000));
    shell::ErrorForm().SetClock({});
    shell::ResetServers();
    shell::ResetAppState();
    pck::ResetEngineState();
    ResetUpdateState();  // the workers' results and the progress of the last transfer
  }

  void ServeIcons(const std::string& version, const std::string& png = IconPng(32, 32),
                  const std::string& index = kIndex) {
    // The answers are registered without the random r parameter, which differs between requests.
    // Serving the same query again replaces the earlier answer, so a test can call this first and
    // then override a single file.
    server_.Serve(std::string(kEndpoint) + "?f=3", version);
    server_.Serve(std::string(kEndpoint) + "?f=1", png);
    server_.Serve(std::string(kEndpoint) + "?f=2", index);
  }

  // Requests of the endpoint with f=`f`; each must carry a numeric r after it.
  int Requests(const std::string& f) const {
    // The minus sign is optional because r may be negative.
    const std::regex form(std::string(kEndpoint) + R"(\?f=)" + f + R"(&r=-?[0-9]+)");
    int n = 0;
    for (const auto& r : server_.Requests()) {
      // A request without r lacks the "&" after the number and is not counted, so it shows up as a
      // count that is too low. One with a malformed r is counted but fails the match. Counts run
      // from the start of the test, so loops have to compare differences or totals.
      if (r.path == kEndpoint && r.target.find("?f=" + f + "&") != std::string::npos) {
        EXPECT_TRUE(std::regex_match(r.target, form)) << r.target;
        ++n;
      }
    }
    return n;
  }

  std::string ArchivePath() const { return dir_.ProgramDir() + "element\\surfaces.pck"; }

  // Every entry of surfaces.pck, read with the key in force; the MD5 of each entry as the archive
  // computes it must agree with its bytes.
  std::map<std::string, std::string> ArchiveContents() const {
    std::map<std::string, std::string> out;
    pck::atableentry t;
    EXPECT_TRUE(pck::ReadFileTable(ArchivePath(), t, pck::Engine().ProtectRec))
        << pck::Engine().LastPckError;
    pck::TPckStream f(ArchivePath(), platform::OpenMode::kReadShared);
    for (const pck::fileTableEntry& e : t) {
      pck::MemoryStream m;
      EXPECT_TRUE(pck::ExtractEntry(f, e, m));
      EXPECT_EQ(pck::EntryMD5Hex(f, e), pck::Md5Hex(pck::Md5Of(m.data())));
      out[e.PathUtf8()] = m.data();
    }
    return out;
  }

  bool WorkingFileExists(const char* name) const {
    return platform::FileExists(dir_.ProgramDir() + name);
  }

  // The default -7 is a version that no test installs, so reading -7 means that GuildIconVer was
  // not written to launcher.ini. This checks the file, not the copy in App().
  int IniIconVersion() const { return shell::ReadIniInteger("Options", "GuildIconVer", -7); }

  // launcher.log as UTF-8.
  std::string LogFile() const {
    if (!platform::FileExists(dir_.ProgramDir() + "launcher.log")) return "";
    const std::string bytes = dir_.ReadFile("launcher.log");
    return testing_util::FromUtf16Le(bytes);
  }

  // Members are destroyed in reverse order, so the server goes before the recorder and the
  // directory.
  testing_util::TempDir dir_;
  testing_util::RecordingUi ui_;
  HttpTestServer server_;
};

TEST_F(GuildIconsTest, EndpointFromTheSetting) {
  const struct {
    const char* setting;
    const char* endpoint;
  } cases[] = {
      {"http://icons.example/", "http://icons.example/klan/getfile.php"},
      {"https://icons.example", "https://icons.example/klan/getfile.php"},
      {"icons.example:8080", "http://icons.example:8080/klan/getfile.php"},
  };
  for (const auto& c : cases) {
    dir_.WriteFile("launcher.ini", std::string("[Options]\r\nGuildIconUrl=") + c.setting + "\r\n");
    EXPECT_EQ(GuildIconEndpoint(), c.endpoint) << c.setting;
  }
}

// A launcher.ini without an icon address (absent or blank) asks no host at all: the step says so
// and the run goes on; the button fetches nothing either.
TEST_F(GuildIconsTest, WithoutAnAddressNothingIsAsked) {
  ServeIcons("7");
  shell::App().GuildIconVer = 3;
  for (const char* ini : {"[Options]\r\n", "[Options]\r\nGuildIconUrl=  \r\n"}) {
    SCOPED_TRACE(ini);
    dir_.WriteFile("launcher.ini", ini);
    ui_.fragments.clear();
    EXPECT_TRUE(GuildIconStep());
    EXPECT_TRUE(ui_.LogContains("GuildIconUrl) не задан")) << ui_.LogText();
    EXPECT_FALSE(ui_.LogContains("Получение версии значков")) << ui_.LogText();
    ui_.confirm_answers = {true};
    RefreshKlanButClick();
  }
  EXPECT_EQ(server_.Requests().size(), 0u);
  EXPECT_EQ(shell::App().GuildIconVer, 3);
  EXPECT_EQ(IniIconVersion(), -7);  // never written
}

// Answers that must never start a download; the installed version is then shown in green.
TEST_F(GuildIconsTest, VersionAnswersThatDownloadNothing) {
  // Versions below 1 and the installed version itself stop the step before a download, and
  // negative ones are not printed. An empty answer becomes -1 and takes the same way. Six or more
  // characters count as garbage, and the installed version is used in place of the answer. The
  // limit is in characters, not bytes: "версия" is 6 characters but 12 bytes.
  const struct {
    const char* name;
    std::string answer;
    int status;
    std::string log;  // the log panel after the step
  } cases[] = {
      {"zero", "0", 200, "\nПолучение версии значков...0, текущая 3"},
      {"negative", "-4", 200, "\nПолучение версии значков..., текущая 3"},
      {"equal, with blanks", "  3 \r\n", 200, "\nПолучение версии значков...3, текущая 3"},
      {"six digits", "123456", 200,
       "\nПолучение версии значков...\nОшибка получения версии значков кланов, текущая 3"},
      {"six letters", "версия", 200,
       "\nПолучение версии значков...\nОшибка получения версии значков кланов, текущая 3"},
      {"empty", " \r\n", 200,
       "\nПолучение версии значков...\nОшибка! Попробуйте позже., текущая 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder keeps collecting over the cases, and the log is compared as a whole.
    ui_.fragments.clear();
    shell::App().GuildIconVer = 3;
    ServeIcons(c.answer);
    EXPECT_TRUE(GuildIconStep());
    EXPECT_EQ(ui_.LogText(), c.log);
    ASSERT_FALSE(ui_.fragments.empty());
    EXPECT_EQ(ui_.fragments.back().text, "3");
    EXPECT_EQ(ui_.fragments.back().colour, shell::kGreen);
    EXPECT_EQ(shell::App().GuildIconVer, 3);
  }
  // One version request for each of the six cases.
  EXPECT_EQ(Requests("3"), 6);
  EXPECT_EQ(Requests("1"), 0);
  EXPECT_EQ(Requests("2"), 0);
  // A garbled answer is kept in launcher.log for the support staff.
  EXPECT_NE(LogFile().find("Ошибка получения версии значков кланов:123456"), std::string::npos);
  EXPECT_NE(LogFile().find("Ошибка получения версии значков кланов:версия"), std::string::npos);
}

// The update run turns this into its general error box, so the step must let it out.
TEST_F(GuildIconsTest, VersionThatIsNotANumberRaises) {
  // Each text is shorter than six characters on purpose; a longer one would be logged as garbage
  // and the step would return true without raising.
  for (const char* answer : {"12a", "1.5", "--1"}) {
    ServeIcons(answer);
    try {
      GuildIconStep();
      ADD_FAILURE() << answer << " was accepted";
    } catch (const platform::Error& e) {
      EXPECT_NE(std::string(e.what()).find(answer), std::string::npos) << e.what();
    }
  }
  // The exception leaves the step before RefreshGuildIcons is called.
  EXPECT_EQ(Requests("1"), 0);
}

TEST_F(GuildIconsTest, VersionChangeDownloadsConvertsAndStoresBothFiles) {
  // With the archive already there, the lines about a missing one stay out of the log compared
  // below.
  ASSERT_TRUE(pck::CreateEmptyPck("surfaces"));
  shell::App().GuildIconVer = 2;
  ServeIcons("5");
  EXPECT_TRUE(GuildIconStep());

  EXPECT_EQ(ui_.LogText(),
            "\nПолучение версии значков...5, текущая 2"
            "\nПолучение значков кланов...\niconlist_guild.png...готово"
            "\niconlist_guild.txt...готово\nЗначки обновлены до версии 5");
  // The only red text is the outdated installed version; an error would add another.
  EXPECT_EQ(ui_.TextsIn(shell::kRed), std::vector<std::string>{"2"});
  EXPECT_EQ(ui_.TextsIn(shell::kLightGreen),
            std::vector<std::string>{"Значки обновлены до версии 5"});
  EXPECT_EQ(ui_.TextsIn(shell::kLightOrange),
            std::vector<std::string>{"Получение значков кланов..."});
  EXPECT_EQ(ui_.TextsIn(shell::kAmber),
            (std::vector<std::string>{"iconlist_guild.png...", "iconlist_guild.txt..."}));
  ASSERT_FALSE(ui_.status_texts.empty());
  EXPECT_EQ(ui_.status_texts.back(), "Версии: лаунчер - 3, обновление - 1");
  EXPECT_EQ(Requests("3"), 1);
  EXPECT_EQ(Requests("1"), 1);
  EXPECT_EQ(Requests("2"), 1);

  // The version is kept twice: InstallGuildIcons writes launcher.ini, and RefreshGuildIcons
  // updates App() only after that succeeded.
  EXPECT_EQ(shell::App().GuildIconVer, 5);
  EXPECT_EQ(IniIconVersion(), 5);
  for (const char* name : {kIconPng, kIconTxt, kIconDds}) EXPECT_FALSE(WorkingFileExists(name));

  const auto contents = ArchiveContents();
  ASSERT_EQ(contents.size(), 2u);
  EXPECT_EQ(contents.at("surfaces\\iconset\\iconlist_guild.txt"), kIndex);
  const std::string& dds = contents.at("surfaces\\iconset\\iconlist_guild.dds");
  // 128 bytes of signature and header plus 32 x 32 pixels of 4 bytes make 4224. Asserted first,
  // because the reads below rely on the length.
  ASSERT_EQ(dds.size(), 128u + 32 * 32 * 4);
  EXPECT_EQ(dds.substr(0, 4), "DDS ");
  EXPECT_EQ(U32(dds, 12), 32u);    // height
  EXPECT_EQ(U32(dds, 16), 32u);    // width
  // The pixel format flags: 0x40 for RGB plus 0x01 for alpha.
  EXPECT_EQ(U32(dds, 80), 0x41u);  // RGB with alpha
  // Bits per pixel.
  EXPECT_EQ(U32(dds, 88), 32u);
  // The first two pixels were R, G, B, A = 0, 1, 2, 3 and 4, 5, 6, 7.
  EXPECT_EQ(dds.substr(128, 8), std::string("\x02\x01\x00\x03\x06\x05\x04\x07", 8));
}

TEST_F(GuildIconsTest, MissingArchiveIsCreatedBeforeTheIconsAreStored) {
  // The served version 9 is not asked for: RefreshGuildIcons installs under the number it is
  // given, here 4.
  ServeIcons("9");
  EXPECT_TRUE(RefreshGuildIcons(4));
  const std::vector<std::string> red = ui_.TextsIn(shell::kRed);
  // A missing archive is announced in red even though creating it succeeds, so one red line is
  // expected here and no more.
  ASSERT_EQ(red.size(), 1u);
  EXPECT_EQ(red[0], "surfaces.pck не найден!");
  EXPECT_TRUE(ui_.LogContains("\nsurfaces.pck не найден!\nСоздание surfaces.pck...готово\n"))
      << ui_.LogText();
  EXPECT_EQ(ui_.TextsIn(shell::kWhite), std::vector<std::string>{"Создание surfaces.pck..."});
  EXPECT_EQ(shell::App().GuildIconVer, 4);
  const auto contents = ArchiveContents();
  EXPECT_EQ(contents.size(), 2u);
  EXPECT_EQ(contents.count("surfaces\\iconset\\iconlist_guild.dds"), 1u);
}

// The checks of an installation, on files placed where a download puts them.
TEST_F(GuildIconsTest, InstallationChecksTheDownloadedFiles) {
  // Exactly kMinIconPngSize bytes of no picture: it passes the size check and fails in the PNG
  // reader, which makes it a 0 x 0 picture. With one byte less, the size check refuses it.
  const std::string junk100(100, '\x5A');
  // The cases sit on either side of each limit, in the order Install checks them. The 17-byte
  // index is one short of kMinIconTxtSize, and ".DDS" fails because the search is case-sensitive.
  // A grey texture takes one byte per pixel after its 128-byte header: 31 x 32 gives 992 + 128 =
  // 1120, too small, while 32 x 32 gives 1024 + 128 = 1152, just enough. A 16 x 1 picture in RGBA
  // gives only 64 + 128 = 192.
  const struct {
    const char* name;
    std::string png;
    std::string index;
    const char* error;  // the one red line, or none when the installation succeeds
  } cases[] = {
      {"picture of 99 bytes", junk100.substr(1), kIndex, "Ошибка размера iconlist_guild.png"},
      {"garbled picture of 100 bytes", junk100, kIndex, "iconlist_guild.png format error"},
      {"index of 17 bytes", IconPng(32, 32), "0123456789abc.dds",
       "Ошибка размера iconlist_guild.txt"},
      {"index without .dds", IconPng(32, 32), "iconlist_guild.DDS\r\n0 guild\r\n",
       "iconlist_guild.txt format error"},
      {"15 x 15", IconPng(15, 15), kIndex, "iconlist_guild.png format error"},
      {"4097 x 16", IconPng(4097, 16, PNG_COLOR_TYPE_GRAY), kIndex,
       "iconlist_guild.png format error"},
      {"16 x 4097", IconPng(16, 4097, PNG_COLOR_TYPE_GRAY), kIndex,
       "iconlist_guild.png format error"},
      // 16 pixels one way is enough for the picture; its texture is then too small.
      {"16 x 1", IconPng(16, 1), kIndex, "Ошибка размера iconlist_guild.dds"},
      {"1 x 16", IconPng(1, 16), kIndex, "Ошибка размера iconlist_guild.dds"},
      {"texture of 1120 bytes", IconPng(31, 32, PNG_COLOR_TYPE_GRAY), kIndex,
       "Ошибка размера iconlist_guild.dds"},
      {"texture of 1152 bytes", IconPng(32, 32, PNG_COLOR_TYPE_GRAY), "0123456789abc.dds\n",
       nullptr},
  };
  ASSERT_TRUE(pck::CreateEmptyPck("surfaces"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.fragments.clear();
    // Both files are written again for each case, since a failed installation leaves them behind
    // and a successful one deletes them.
    dir_.WriteFile(kIconPng, c.png);
    dir_.WriteFile(kIconTxt, c.index);
    const bool ok = InstallGuildIcons(7);
    EXPECT_EQ(ok, c.error == nullptr);
    if (c.error) {
      // The reader's reason, where there is one, is logged in white, so a refusal stays a single
      // red line.
      EXPECT_EQ(ui_.TextsIn(shell::kRed), std::vector<std::string>{c.error});
      // A picture too large to take says so.
      EXPECT_EQ(ui_.LogContains("is larger than the largest picture taken, 4096 x 4096"),
                std::string(c.name).find("4097") != std::string::npos)
          << ui_.LogText();
      // Holds only while the succeeding case comes last: it writes 7 to launcher.ini, and a
      // failing case after it would read that 7.
      EXPECT_EQ(IniIconVersion(), -7);
      // Left for the next refresh to delete.
      EXPECT_TRUE(WorkingFileExists(kIconPng));
      EXPECT_TRUE(WorkingFileExists(kIconTxt));
    } else {
      EXPECT_TRUE(ui_.TextsIn(shell::kRed).empty()) << ui_.LogText();
      EXPECT_EQ(IniIconVersion(), 7);
      EXPECT_FALSE(WorkingFileExists(kIconPng));
      EXPECT_FALSE(WorkingFileExists(kIconDds));
      EXPECT_EQ(ArchiveContents().at("surfaces\\iconset\\iconlist_guild.dds").size(), 1152u);
    }
  }
}

TEST_F(GuildIconsTest, ArchiveThatCannotTakeTheFilesFailsTheInstallation) {
  // The file exists, so the installation does not create an archive and goes on to add files to
  // something that is not one.
  dir_.WriteFile("element/surfaces.pck", std::string(600, '\x33'));
  dir_.WriteFile(kIconPng, IconPng(32, 32));
  dir_.WriteFile(kIconTxt, kIndex);
  EXPECT_FALSE(InstallGuildIcons(3));
  const std::vector<std::string> red = ui_.TextsIn(shell::kRed);
  ASSERT_FALSE(red.empty());
  // Only the last red line is compared, which leaves room for messages of the archive code before
  // it.
  EXPECT_EQ(red.back(), "Ошибка добавления файлов в архив surfaces.pck");
  EXPECT_EQ(IniIconVersion(), -7);
}

// A file error inside the installation is reported and fails it; it does not escape.
TEST_F(GuildIconsTest, TextureThatCannotBeWrittenFailsTheInstallation) {
  ASSERT_TRUE(pck::CreateEmptyPck("surfaces"));
  // A directory that is not empty takes the texture's name, so SaveDds cannot create its file
  // there and raises.
  platform::CreateDirectories(dir_.ProgramDir() + kIconDds + "\\inside");
  dir_.WriteFile(kIconPng, IconPng(32, 32));
  dir_.WriteFile(kIconTxt, kIndex);
  // Starts as true, so the false expected below can only come from the call.
  bool ok = true;
  EXPECT_NO_THROW(ok = InstallGuildIcons(3));
  EXPECT_FALSE(ok);
  const std::vector<std::string> red = ui_.TextsIn(shell::kRed);
  ASSERT_EQ(red.size(), 1u);
  // The text comes from the exception, so only its presence is checked.
  EXPECT_FALSE(red[0].empty());
  EXPECT_EQ(IniIconVersion(), -7);
  // The texture is written before the archive is touched, so the archive is still empty.
  EXPECT_EQ(ArchiveContents().size(), 0u);
}

// The platform client takes the body of any status as the file (the checks of the installation
// refuse an error page), so a failed transfer is one whose connection breaks.
TEST_F(GuildIconsTest, BrokenTransferEndsTheRun) {
  // A response with status 200 whose connection breaks before the whole body is sent.
  const auto cut = [](std::string body) {
    return HttpTestServer::Response{200, std::move(body), HttpTestServer::Fault::kCutShort};
  };
  const struct {
    const char* name;
    bool cut_picture;
    // The picture is fetched first, so when it breaks the index is not requested at all.
    int index_requests;
  } cases[] = {
      {"picture", true, 0},
      {"index", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also repairs the picture that the first case replaced; otherwise the second would not get as
    // far as the index.
    ServeIcons("8");
    if (c.cut_picture) {
      server_.Serve(std::string(kEndpoint) + "?f=1", cut(IconPng(32, 32)));
    } else {
      server_.Serve(std::string(kEndpoint) + "?f=2", cut(kIndex));
    }
    dir_.WriteFile(kIconDds, "a texture of an earlier refresh");
    ui_.fragments.clear();
    ui_.status_texts.clear();
    shell::App().GuildIconVer = 2;
    // The server's request list spans both cases, so each one is measured from its own start.
    const int index_before = Requests("2");
    EXPECT_FALSE(GuildIconStep());
    ASSERT_FALSE(ui_.fragments.empty());
    EXPECT_EQ(ui_.fragments.back().text, kConnectionError);
    EXPECT_EQ(ui_.fragments.back().colour, shell::kRed);
    EXPECT_TRUE(ui_.fragments.back().new_line);
    EXPECT_EQ(Requests("2") - index_before, c.index_requests);
    EXPECT_EQ(shell::App().GuildIconVer, 2);
    EXPECT_FALSE(WorkingFileExists(kIconDds));  // the old working files go first
    // The step shows the version line after a failed refresh as well.
    EXPECT_FALSE(ui_.status_texts.empty());
  }
  EXPECT_FALSE(ui_.retry_dialogs_shown.empty());  // each break was offered for retry
  EXPECT_EQ(IniIconVersion(), -7);
}

// An error page instead of the picture fails the installation, not the run.
TEST_F(GuildIconsTest, ErrorPageFailsOnlyTheInstallation) {
  // The archive is not reached here, as the picture is refused earlier.
  ASSERT_TRUE(pck::CreateEmptyPck("surfaces"));
  ServeIcons("8");
  server_.Serve(std::string(kEndpoint) + "?f=1",
                HttpTestServer::Response{404, "<html>" + std::string(300, ' ') + "</html>"});
  shell::App().GuildIconVer = 2;
  // RefreshGuildIcons returns true once both transfers are complete, whatever the installation
  // says; only the version stays at 2.
  EXPECT_TRUE(GuildIconStep());
  // The "2" is the outdated installed version shown by the step; the second line is the refusal.
  // At 313 bytes the page passes the size check and fails as a picture.
  EXPECT_EQ(ui_.TextsIn(shell::kRed),
            (std::vector<std::string>{"2", "iconlist_guild.png format error"}));
  EXPECT_EQ(shell::App().GuildIconVer, 2);
  EXPECT_EQ(IniIconVersion(), -7);
}

TEST_F(GuildIconsTest, StoppedDownloadIsReportedAsCancelled) {
  ServeIcons("8");
  // RefreshGuildIcons does not clear a stop request; only the button does that before it starts. A
  // stop set beforehand therefore cancels the first download.
  shell::App().StopRequested = true;
  EXPECT_FALSE(RefreshGuildIcons(8));
  ASSERT_FALSE(ui_.fragments.empty());
  EXPECT_EQ(ui_.fragments.back().text, "отменено");
  EXPECT_EQ(ui_.fragments.back().colour, shell::kRed);
  EXPECT_EQ(Requests("2"), 0);
  // Still the value after the reset: a cancelled refresh does not record version 8.
  EXPECT_EQ(shell::App().GuildIconVer, 0);
}

// An icon host that answers and then stalls on the picture, or never lets a connection in, holds
// the run no longer than the limits of the other transfers; the stop button ends the transfer.
TEST_F(GuildIconsTest, StalledOrUnreachableHostIsGivenUpWithinTheTransferLimits) {
  ServeIcons("8");
  server_.Serve(std::string(kEndpoint) + "?f=1",
                HttpTestServer::Response{200, IconPng(32, 32), HttpTestServer::Fault::kStall,
                                         std::chrono::seconds(20)});
  testing_util::RawTcpServer blackhole(testing_util::RawTcpServer::Mode::kBlackhole);
  struct Case {
    const char* what;
    std::string host;
  };
  const Case cases[] = {{"stalls after the headers", server_.BaseUrl()},
                        {"never accepts", blackhole.BaseUrl()}};
  net::IdHTTP().SetReadTimeout(300);
  net::IdHTTP().SetConnectTimeout(300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.WriteFile("launcher.ini", "[Options]\r\nGuildIconUrl=" + c.host + "\r\n");
    ui_.fragments.clear();
    EXPECT_FALSE(RefreshGuildIcons(8));
    ASSERT_FALSE(ui_.fragments.empty());
    EXPECT_EQ(ui_.fragments.back().text, kConnectionError) << ui_.LogText();
  }
  net::IdHTTP().SetReadTimeout(net::kReadTimeoutMs);
  net::IdHTTP().SetConnectTimeout(net::kConnectTimeoutMs);

  // The stop button, pressed while the picture stalls.
  dir_.WriteFile("launcher.ini", "[Options]\r\nGuildIconUrl=" + server_.BaseUrl() + "\r\n");
  ui_.fragments.clear();
  const size_t before = server_.RequestCount(kEndpoint);
  std::thread stop_button([&] {
    while (server_.RequestCount(kEndpoint) == before)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    shell::App().StopRequested = true;
  });
  EXPECT_FALSE(RefreshGuildIcons(8));
  stop_button.join();
  ASSERT_FALSE(ui_.fragments.empty());
  EXPECT_EQ(ui_.fragments.back().text, "отменено");
  EXPECT_EQ(Requests("2"), 0);
}

// The button reinstalls the installed version; it asks first and always gives the buttons back.
TEST_F(GuildIconsTest, GuildIconButton) {
  ASSERT_TRUE(pck::CreateEmptyPck("surfaces"));
  ServeIcons("1");
  shell::App().GuildIconVer = 6;

  // When the question is declined, nothing is disabled and nothing is downloaded.
  ui_.confirm_answers = {false};
  RefreshKlanButClick();
  ASSERT_EQ(ui_.questions.size(), 1u);
  EXPECT_EQ(ui_.questions[0].text, "Обновить значки кланов?");
  EXPECT_EQ(ui_.questions[0].buttons, shell::ConfirmButtons::kOkCancel);
  EXPECT_TRUE(ui_.controls_enabled.empty());
  EXPECT_EQ(Requests("1"), 0);

  // A stop left over from an earlier run must not cancel the refresh.
  shell::App().StopRequested = true;
  ui_.confirm_answers = {true};
  RefreshKlanButClick();
  // One entry for each call: disabled before the refresh, enabled after it.
  EXPECT_EQ(ui_.controls_enabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(Requests("1"), 1);
  // The button does not ask for the version. The served "1" plays no part, and the files are
  // stored again under the installed number 6.
  EXPECT_EQ(Requests("3"), 0);
  EXPECT_EQ(IniIconVersion(), 6);
  EXPECT_EQ(shell::App().GuildIconVer, 6);
  EXPECT_TRUE(ui_.LogContains("Значки обновлены до версии 6"));
  EXPECT_FALSE(ui_.status_texts.empty());

  // A failed refresh gives the buttons back too.
  server_.Serve(std::string(kEndpoint) + "?f=1",
                HttpTestServer::Response{200, IconPng(32, 32), HttpTestServer::Fault::kCutShort});
  // Cleared so that the checks below see only the calls of the failed refresh.
  ui_.controls_enabled.clear();
  ui_.status_texts.clear();
  ui_.confirm_answers = {true};
  RefreshKlanButClick();
  EXPECT_EQ(ui_.controls_enabled, (std::vector<bool>{false, true}));
  EXPECT_FALSE(ui_.status_texts.empty());
  // The version line goes to the status texts and not to the log, so the error is still the last
  // fragment.
  EXPECT_EQ(ui_.fragments.back().text, kConnectionError);
}

}  // namespace
}  // namespace update
