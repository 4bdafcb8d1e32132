// End to end: an update server tree made by launcher-publish and served by nginx, and a client
// folder brought from update 1 to the newest by launcher-cli (protection level raise, guild
// icons, a newer signed launcher), then checked; and the same update killed at random moments.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "icon_picture.h"
#include "platform/single_instance.h"
#include "served_programs_test.h"
#include "shell/single_copy.h"
#include "testing/nginx_server.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_util::ReadFileAt;
using testing_util::WriteFileAt;

constexpr const char* kKeyNone = "00000000000000000000000000000000";
// Level 3 (table keys from the record), published with update 3.
constexpr const char* kKeyLevel3 = "03443322118877665500000000000000";

using Result = testing_util::ProgramResult;

using e2e::MakePng;

class LauncherCliTest : public e2e::ServedProgramsTest {
 protected:
  // Adds (or replaces) a file in one of the publisher client's archives.
  void PutEntry(const std::string& archive, const std::string& name, const std::string& content) {
    const std::string pck = Path("pub/element/" + archive + ".pck");
    if (!fs::exists(pck)) Must(pcktool_, {"create", pck});
    WriteFileAt(Path("staging/f"), content);
    Must(pcktool_, {"add", pck, Path("staging"), "f", "--as", name});
  }

  void Release(const char* key, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "release", Path("srv"), "--client", Path("pub"),
        "--key",   key,         "--server", nginx_->BaseUrl() + "=Local"};
    args.insert(args.end(), extra.begin(), extra.end());
    Must(publish_, args);
  }

  // Publishes updates 1 to 3 and leaves a player's client folder at update 1 in "player1".
  void PublishThreeUpdates() {
    std::string big;
    for (int i = 0; i < 40000; ++i) big += "line " + std::to_string(i * 7919 % 10007) + "\n";
    PutEntry("models", "models\\a.txt", "model a, first");
    PutEntry("models", "models\\big.dat", big);
    PutEntry("textures", "textures\\t.dds", std::string(3000, 'T'));
    WriteFileAt(Path("pub/element/config/settings.cfg"), "quality=low\n");
    WriteFileAt(Path("pub/element/readme.txt"), "read me\n");
    Release(kKeyNone);
    fs::copy(Path("pub"), Path("player1"), fs::copy_options::recursive);
    Must(publish_, {"keygen", Path("sign.pem"), Path("sign.pub")});
    std::string public_key = ReadFileAt(Path("sign.pub"));
    while (!public_key.empty() && (public_key.back() == '\n' || public_key.back() == '\r'))
      public_key.pop_back();
    WriteFileAt(Path("player1/launcher.ini"),
                "[Options]\r\nVersion=1\r\nGuildIconUrl=" + nginx_->BaseUrl() +
                    "\r\nLauncherPublicKey=" + public_key +
                    "\r\n[UpdateServers]\r\nServerCount=1\r\nUpdateServerHost_1=" +
                    nginx_->BaseUrl() + "\r\nUpdateServerName_1=Local\r\n");

    // Update 2: changed, added and removed files; guild icons published.
    PutEntry("models", "models\\a.txt", "model a, second");
    PutEntry("models", "models\\new\\c.txt", "a new model");
    WriteFileAt(Path("pub/element/config/settings.cfg"), "quality=high\n");
    fs::remove(Path("pub/element/readme.txt"));
    WriteFileAt(Path("pub/element/data/new folder/x.txt"), "loose file in a new folder\n");
    Release(kKeyNone);
    WriteFileAt(Path("srv/klan/f1"), MakePng(32, 16));
    WriteFileAt(Path("srv/klan/f2"), "iconlist_guild.dds 32 16 2\n1 0 0\n2 16 0\n");
    WriteFileAt(Path("srv/klan/f3"), "5");

    // Update 3: a higher protection level and a newer signed launcher.
    PutEntry("textures", "textures\\t.dds", std::string(5000, 'U'));
    std::string launcher(1200000, '\0');
    for (size_t i = 0; i < launcher.size(); ++i) launcher[i] = static_cast<char>(i * 131 % 251);
    WriteFileAt(Path("new-launcher"), launcher);
    Release(kKeyLevel3, {"--launcher-build", "4", "--launcher", Path("new-launcher"), "--sign-key",
                         Path("sign.pem"), "--launcher-name", "launcher"});
  }

  // Publishes updates 1 and 2 without a protection key and leaves a player's client at update 1
  // in "player1".
  void PublishTwoUpdates() {
    PutEntry("models", "models\\a.txt", "model a, first");
    WriteFileAt(Path("pub/element/config/settings.cfg"), "quality=low\n");
    Release(kKeyNone);
    fs::copy(Path("pub"), Path("player1"), fs::copy_options::recursive);
    WriteFileAt(Path("player1/launcher.ini"),
                "[Options]\r\nVersion=1\r\nGuildIconUrl=" + nginx_->BaseUrl() +
                    "\r\n[UpdateServers]\r\nServerCount=1\r\nUpdateServerHost_1=" +
                    nginx_->BaseUrl() + "\r\nUpdateServerName_1=Local\r\n");
    PutEntry("models", "models\\a.txt", "model a, second");
    WriteFileAt(Path("pub/element/config/settings.cfg"), "quality=high\n");
    Release(kKeyNone);
    WriteFileAt(Path("srv/klan/f3"), "0");  // no guild icons published
  }

  // Every file under `folder` with its content.
  std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(Path(folder))) {
      if (e.is_regular_file()) files[e.path().string()] = ReadFileAt(e.path().string());
    }
    return files;
  }

  // "path=MD5" lines of an archive.
  std::set<std::string> Md5Lines(const std::string& pck, const char* key) {
    Result r = Run(pcktool_, {"md5", pck, "--key", key});
    EXPECT_EQ(r.code, 0) << r.err;
    std::set<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
  }

  // The player's client holds what the publisher published last.
  void ExpectClientUpToDate(const std::string& player) {
    for (const char* archive : {"models", "textures"}) {
      SCOPED_TRACE(archive);
      EXPECT_EQ(Md5Lines(Path(player + "/element/" + archive + ".pck"), kKeyLevel3),
                Md5Lines(Path(std::string("pub/element/") + archive + ".pck"), kKeyNone));
    }
    EXPECT_EQ(ReadFileAt(Path(player + "/element/config/settings.cfg")), "quality=high\n");
    EXPECT_EQ(ReadFileAt(Path(player + "/element/data/new folder/x.txt")),
              "loose file in a new folder\n");
  }
};

TEST_F(LauncherCliTest, UpdatesFromTheFirstToTheNewestAndAFullCheckFetchesNothing) {
  PublishThreeUpdates();
  Result r = Run(cli_, {"--root", Path("player1"), "update", "--yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Обновления установлены."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Конвертирование models.pck...готово"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Значки обновлены до версии 5"), std::string::npos) << r.out;
  ExpectClientUpToDate("player1");
  const std::string ini = ReadFileAt(Path("player1/launcher.ini"));
  EXPECT_NE(ini.find("Version=3"), std::string::npos) << ini;
  EXPECT_NE(ini.find("PL=3"), std::string::npos) << ini;
  EXPECT_NE(ini.find("GuildIconVer=5"), std::string::npos) << ini;
  EXPECT_EQ(ReadFileAt(Path("player1/launcher")), ReadFileAt(Path("new-launcher")));
  std::set<std::string> surfaces = Md5Lines(Path("player1/element/surfaces.pck"), kKeyLevel3);
  EXPECT_EQ(surfaces.size(), 2u);

  // A second update has nothing to do; a full check fetches no client file.
  r = Run(cli_, {"--root", Path("player1"), "update", "--yes"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Обновление не требуется."), std::string::npos);
  const size_t log_before = nginx_->AccessLog().size();
  r = Run(cli_, {"--root", Path("player1"), "check", "--yes"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Проверка завершена"), std::string::npos);
  const std::string requests = nginx_->AccessLog().substr(log_before);
  EXPECT_EQ(requests.find("/element/"), std::string::npos) << requests;
  EXPECT_NE(requests.find("/md5files.list"), std::string::npos) << requests;
}

TEST_F(LauncherCliTest, CommandLineErrorsAndAMissingClientFolder) {
  EXPECT_EQ(Run(cli_, {"frobnicate"}).code, 2);
  EXPECT_EQ(Run(cli_, {"install"}).code, 2);
  EXPECT_EQ(Run(cli_, {"update", "--bogus"}).code, 2);
  EXPECT_EQ(Run(cli_, {"--help"}).code, 0);
  // A typo gets the nearest command suggested; a name far from all of them gets none.
  Result typo = Run(cli_, {"chek"});
  EXPECT_EQ(typo.code, 2);
  EXPECT_NE(typo.err.find("unknown command chek, did you mean \"check\"?"), std::string::npos)
      << typo.err;
  EXPECT_EQ(Run(cli_, {"frobnicate"}).err.find("did you mean"), std::string::npos);
  fs::create_directories(Path("empty"));
  WriteFileAt(
      Path("empty/launcher.ini"),
      "[UpdateServers]\r\nServerCount=1\r\nUpdateServerHost_1=" + nginx_->BaseUrl() + "\r\n");
  Result r = Run(cli_, {"--root", Path("empty"), "update", "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Папка element не найдена!"), std::string::npos) << r.err;
  EXPECT_EQ(nginx_->AccessLog(), "");  // no request before the client folder is there
  WriteFileAt(Path("empty/launcher.ini"), "");
  r = Run(cli_, {"--root", Path("empty"), "update", "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Сервера обновлений не найдены"), std::string::npos) << r.err;
}

// The window launcher's guard, taken here as the window launcher takes it, keeps launcher-cli off
// the same client folder before it reads or fetches anything; a client in another folder is not
// held up.
TEST_F(LauncherCliTest, ASecondCopyOnTheSameClientIsRefused) {
  for (const char* player : {"held", "free"}) {
    fs::create_directories(Path(std::string(player) + "/element"));
    WriteFileAt(
        Path(std::string(player) + "/launcher.ini"),
        "[UpdateServers]\r\nServerCount=1\r\nUpdateServerHost_1=" + nginx_->BaseUrl() + "\r\n");
  }
  platform::TiaSingleCopyApp window;
  ASSERT_TRUE(
      window.Test(shell::SingleCopyName(Path("held")), "Ardeven Launcher", false, false, false));
  const char* refusal = "Приложение уже запущено. Нельзя запустить вторую копию.";
  for (const char* command : {"update", "check"}) {
    SCOPED_TRACE(command);
    Result r = Run(cli_, {"--root", Path("held") + "/", command, "--yes"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(nginx_->AccessLog(), "");
  Result r = Run(cli_, {"--root", Path("free"), "update", "--yes"});
  EXPECT_EQ(r.err.find(refusal), std::string::npos) << r.err;
  EXPECT_NE(nginx_->AccessLog().find("/version.ini"), std::string::npos);
}

// A process that looks like the game client (its argv[0] names the client's executable), ended
// with the object.
class FakeGame {
 public:
  FakeGame() {
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sleep", "elementclient.exe", "600", nullptr);
      _exit(127);
    }
  }
  ~FakeGame() { End(); }
  void End() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// With --yes nobody can close the game: launcher-cli waits for it (looking every 2 s) instead of
// answering its question forever, and gives up as cancelled, with no file touched, once
// --wait-game has passed; a game that ends during the wait lets the update go on.
TEST_F(LauncherCliTest, WithYesARunningGameIsWaitedForThenGivenUp) {
  PublishTwoUpdates();
  const char* question = "Закройте игру перед началом установки обновления";
  FakeGame game;
  const auto before = Snapshot("player1");
  Result r = Run(cli_, {"--root", Path("player1"), "update", "--yes", "--wait-game", "3"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Отмена обновления"), std::string::npos) << r.out;
  // The process taken for the game is named.
  EXPECT_NE(r.err.find(std::string(question) + "\nЗапущена игра: elementclient.exe (процесс "),
            std::string::npos)
      << r.err;
  // Said once, not asked again and again.
  const size_t first = r.err.find(question);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(question, first + 1), std::string::npos) << r.err.substr(0, 2000);
  EXPECT_EQ(Snapshot("player1"), before);

  // The game ends while the update waits for it.
  fs::remove(Path("run.err"));
  Result waited;
  std::thread cli([&] { waited = Run(cli_, {"--root", Path("player1"), "update", "--yes"}); });
  for (int i = 0; i < 3000; ++i) {
    if (fs::exists(Path("run.err")) &&
        ReadFileAt(Path("run.err")).find(question) != std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  game.End();
  cli.join();
  EXPECT_EQ(waited.code, 0) << waited.out << waited.err;
  EXPECT_NE(waited.err.find(question), std::string::npos) << waited.err;
  EXPECT_NE(waited.out.find("Обновления установлены."), std::string::npos) << waited.out;
  EXPECT_EQ(ReadFileAt(Path("player1/element/config/settings.cfg")), "quality=high\n");
}

// Ctrl-C presses the stop button. Here launcher-cli waits for the game (as it does with --yes):
// the interrupt ends the update in order at the wait's next look, says so and exits 1, with no
// file touched; stdout, a file here, keeps the log's lines apart from what went to stderr.
TEST_F(LauncherCliTest, ACtrlCStopsTheRunInOrder) {
  PublishTwoUpdates();
  FakeGame game;
  const auto before = Snapshot("player1");
  const std::string out = Path("int.out"), err = Path("int.err");
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);  // as from a terminal, whatever the test runner ignores
    freopen(out.c_str(), "w", stdout);
    freopen(err.c_str(), "w", stderr);
    execl(cli_.c_str(), cli_.c_str(), "--root", Path("player1").c_str(), "update", "--yes",
          nullptr);
    _exit(127);
  }
  const char* question = "Закройте игру перед началом установки обновления";
  bool waiting = false;
  for (int i = 0; i < 3000 && !waiting; ++i) {
    waiting = fs::exists(err) && ReadFileAt(err).find(question) != std::string::npos;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(waiting) << ReadFileAt(err);
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string out_text = ReadFileAt(out), err_text = ReadFileAt(err);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err_text;
  EXPECT_EQ(WEXITSTATUS(status), 1) << out_text << err_text;
  EXPECT_NE(err_text.find("launcher-cli: stopping"), std::string::npos) << err_text;
  EXPECT_NE(err_text.find("launcher-cli: stopped by an interrupt"), std::string::npos) << err_text;
  EXPECT_NE(out_text.find("\nОтмена обновления\n"), std::string::npos) << out_text;
  EXPECT_EQ(Snapshot("player1"), before);
}

// Ctrl-C at random moments of `check` (its update run, then the full check): the program always
// ends by itself, with 0 when it reached its end first (the client then right) or 1 saying it was
// stopped; the next run completes the client.
TEST_F(LauncherCliTest, InterruptedRunsEndInOrderAndTheNextCompletes) {
  PublishThreeUpdates();
  const unsigned seed =
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  fs::copy(Path("player1"), Path("timing"), fs::copy_options::recursive);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(cli_, {"--root", Path("timing"), "check", "--yes"}).code, 0);
  const int full_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());
  const std::string player = "player-int", out = Path("int.out"), err = Path("int.err");
  for (int run = 0; run < 5; ++run) {
    fs::remove_all(Path(player));
    fs::copy(Path("player1"), Path(player), fs::copy_options::recursive);
    fs::remove(out);
    const int after = static_cast<int>(rng() % static_cast<unsigned>(full_ms + 1));
    SCOPED_TRACE("interrupt " + std::to_string(after) + " ms after the first line");
    pid_t pid = fork();
    if (pid == 0) {
      signal(SIGINT, SIG_DFL);
      freopen(out.c_str(), "w", stdout);
      freopen(err.c_str(), "w", stderr);
      execl(cli_.c_str(), cli_.c_str(), "--root", Path(player).c_str(), "check", "--yes", nullptr);
      _exit(127);
    }
    // Interrupts are caught from before the first line on.
    for (int i = 0; i < 3000 && !(fs::exists(out) && fs::file_size(out) > 0); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(after));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string err_text = ReadFileAt(err);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err_text;
    const int code = WEXITSTATUS(status);
    if (code == 0) {
      ExpectClientUpToDate(player);
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_NE(err_text.find("launcher-cli: stopped by an interrupt"), std::string::npos)
          << ReadFileAt(out) << err_text;
    }
    Result r = Run(cli_, {"--root", Path(player), "check", "--yes"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    ExpectClientUpToDate(player);
  }
}

// On a first start the update run offers a full check; `check` then checks the client once, not
// once for the offer and once for the command.
TEST_F(LauncherCliTest, CheckOnAFirstStartChecksOnce) {
  PublishTwoUpdates();
  std::string ini = ReadFileAt(Path("player1/launcher.ini"));
  ini.insert(ini.find("Version=1"), "FirstRun=1\r\n");
  WriteFileAt(Path("player1/launcher.ini"), ini);
  Result r = Run(cli_, {"--root", Path("player1"), "check", "--yes"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::string requests = nginx_->AccessLog();
  size_t full_lists = 0;
  for (size_t at = requests.find("/md5files.list"); at != std::string::npos;
       at = requests.find("/md5files.list", at + 1)) {
    ++full_lists;
  }
  EXPECT_EQ(full_lists, 1u) << requests;
  EXPECT_EQ(ReadFileAt(Path("player1/element/config/settings.cfg")), "quality=high\n");
  ini = ReadFileAt(Path("player1/launcher.ini"));
  EXPECT_NE(ini.find("FirstRun=0"), std::string::npos) << ini;
}

// The status line and progress bar go to stderr on a terminal only: under script(1) the bar and
// what the check is at (the archive it reads, the files checked) show; into files nothing of it.
TEST_F(LauncherCliTest, TheProgressBarShowsOnATerminalOnly) {
  PublishTwoUpdates();
  if (Run("script", {"-qec", "true", "/dev/null"}).code != 0) GTEST_SKIP() << "no script(1)";
  fs::copy(Path("player1"), Path("player2"), fs::copy_options::recursive);
  Result plain = Run(cli_, {"--root", Path("player1"), "check", "--yes"});
  ASSERT_EQ(plain.code, 0) << plain.out << plain.err;
  EXPECT_EQ(plain.err.find("\r\x1b[K"), std::string::npos) << plain.err;
  EXPECT_EQ(plain.err.find("Чтение архива"), std::string::npos) << plain.err;
  EXPECT_EQ(plain.out.find("\r\x1b[K"), std::string::npos) << plain.out;

  const std::string command = "env TERM=xterm " + testing_util::ShellQuote(cli_) + " --root " +
                              testing_util::ShellQuote(Path("player2")) + " check --yes";
  Result shown = Run("script", {"-qec", command, "/dev/null"});
  ASSERT_EQ(shown.code, 0) << shown.out;
  EXPECT_NE(shown.out.find("\r\x1b[K[------------------------] Проверка 0/"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("] Чтение архива models.pck..."), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\r\x1b[K[########################] "), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("Проверка завершена"), std::string::npos) << shown.out;
}

TEST_F(LauncherCliTest, InstallFromAFolder) {
  PublishThreeUpdates();
  ASSERT_EQ(Run(cli_, {"--root", Path("player1"), "update", "--yes"}).code, 0);
  WriteFileAt(Path("handmade/element/models/hand=made.txt"), "from a folder");
  WriteFileAt(Path("handmade/element/config/settings.cfg"), "quality=hand\n");
  Result r = Run(cli_, {"--root", Path("player1"), "install", Path("handmade"), "--yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Установка завершена"), std::string::npos);
  EXPECT_EQ(ReadFileAt(Path("player1/element/config/settings.cfg")), "quality=hand\n");
  Result cat = Run(pcktool_, {"cat", Path("player1/element/models.pck"), "models\\hand=made.txt",
                              "--key", kKeyLevel3});
  EXPECT_EQ(cat.out, "from a folder");
}

// With the update server down, an install from a folder still runs: the protection key the last
// update put in force (kept in launcher.ini) reads and writes the level-3 archives, and the
// installed update number stays. A client that never had a key from the server refuses, and so
// do folders that are not laid out as FOLDER\element\...; the client's own archive files in a
// folder are never copied over its archives.
TEST_F(LauncherCliTest, InstallWithoutTheUpdateServer) {
  PublishThreeUpdates();
  fs::copy(Path("player1"), Path("never-online"), fs::copy_options::recursive);
  ASSERT_EQ(Run(cli_, {"--root", Path("player1"), "update", "--yes"}).code, 0);
  EXPECT_NE(ReadFileAt(Path("player1/launcher.ini")).find("ProtectKey=PK_"), std::string::npos);
  nginx_.reset();  // the server is gone

  WriteFileAt(Path("handmade/element/models/hand=made.txt"), "from a folder");
  WriteFileAt(Path("handmade/element/config/settings.cfg"), "quality=hand\n");
  // Another client's archive in the folder: left out, the client's archive stays its own.
  fs::copy_file(Path("pub/element/textures.pck"), Path("handmade/element/textures.pck"));
  Result r = Run(cli_, {"--root", Path("player1"), "install", Path("handmade"), "--yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("установка с ключом защиты, полученным ранее"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Пропущен архив клиента (архивы не заменяются целиком) textures.pck"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Установка завершена"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileAt(Path("player1/element/config/settings.cfg")), "quality=hand\n");
  Result cat = Run(pcktool_, {"cat", Path("player1/element/models.pck"), "models\\hand=made.txt",
                              "--key", kKeyLevel3});
  EXPECT_EQ(cat.out, "from a folder") << cat.err;
  EXPECT_EQ(Md5Lines(Path("player1/element/textures.pck"), kKeyLevel3),
            Md5Lines(Path("pub/element/textures.pck"), kKeyNone));
  const std::string ini = ReadFileAt(Path("player1/launcher.ini"));
  EXPECT_NE(ini.find("Version=3"), std::string::npos) << ini;

  // Never updated from the server: no key to read the archives with, no client file touched.
  auto client_files = [&](const std::string& player) {
    auto files = Snapshot(player);
    files.erase(Path(player + "/launcher.ini"));  // which keeps the folder given
    files.erase(Path(player + "/launcher.log"));  // which says why the server was not reached
    return files;
  };
  const auto before = client_files("never-online");
  r = Run(cli_, {"--root", Path("never-online"), "install", Path("handmade"), "--yes"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Ключ защиты архивов еще не получен с сервера обновлений"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(client_files("never-online"), before);
  EXPECT_NE(ReadFileAt(Path("never-online/launcher.ini")).find("Version=1"), std::string::npos);

  // The element folder itself, or a folder with no client in it.
  const auto player = client_files("player1");
  r = Run(cli_, {"--root", Path("player1"), "install", Path("handmade/element"), "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Выбрана сама папка element (" + Path("handmade/element") +
                       "): выберите папку, в которой она лежит"),
            std::string::npos)
      << r.err;
  fs::create_directories(Path("nothing/here"));
  r = Run(cli_, {"--root", Path("player1"), "install", Path("nothing"), "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("папка element не найдена, выберите правильный путь"), std::string::npos)
      << r.err;
  EXPECT_EQ(client_files("player1"), player);
}

// Kills the updating process at random moments; the next update repairs and completes, and a
// final full check finds every file right.
TEST_F(LauncherCliTest, KilledUpdatesAreRepairedByTheNextRun) {
  PublishThreeUpdates();
  const unsigned seed =
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  // How long an undisturbed update takes bounds the kill moments.
  fs::copy(Path("player1"), Path("timing"), fs::copy_options::recursive);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(cli_, {"--root", Path("timing"), "update", "--yes"}).code, 0);
  const int full_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(8);
  int runs = 0;
  for (; runs < 30 && std::chrono::steady_clock::now() < deadline; ++runs) {
    const std::string player = "player-kill";
    fs::remove_all(Path(player));
    fs::copy(Path("player1"), Path(player), fs::copy_options::recursive);
    const int kill_after = static_cast<int>(rng() % static_cast<unsigned>(full_ms + 1));
    SCOPED_TRACE("kill after " + std::to_string(kill_after) + " ms");
    pid_t pid = fork();
    if (pid == 0) {
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execl(cli_.c_str(), cli_.c_str(), "--root", Path(player).c_str(), "update", "--yes", nullptr);
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kill_after));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    Result r = Run(cli_, {"--root", Path(player), "update", "--yes"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    if (runs % 10 == 9) {
      r = Run(cli_, {"--root", Path(player), "check", "--yes"});
      ASSERT_EQ(r.code, 0) << r.out << r.err;
      ExpectClientUpToDate(player);
    }
  }
  EXPECT_GE(runs, 10);
  Result r = Run(cli_, {"--root", Path("player-kill"), "check", "--yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  ExpectClientUpToDate("player-kill");
}

}  // namespace
