// End to end: a tree with patches made by launcher-publish and served by nginx, and launcher-cli
// bringing a player's client up to date from the patches where the player's files are their
// bases, and from the whole copies whenever a patch cannot give the listed file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "served_programs_test.h"
#include "testing/nginx_server.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "update/patch_index.h"

namespace {

namespace fs = std::filesystem;
using testing_util::ReadFileAt;
using testing_util::WriteFileAt;

constexpr const char* kKey = "00000000000000000000000000000000";

using Result = testing_util::ProgramResult;

std::string Random(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// `base` with about 1 % of its bytes rewritten in place.
std::string Edited(std::string base, uint32_t seed) {
  std::mt19937 gen(seed);
  for (size_t r = 0; r < base.size() / 100 / 32; ++r) {
    const size_t at = gen() % (base.size() - 32);
    for (size_t i = 0; i < 32; ++i) base[at + i] = static_cast<char>(gen());
  }
  return base;
}

// launcher.log (UTF-16LE) as 8-bit text: its lines are ASCII but for the names.
std::string LogText(const std::string& path) {
  if (!fs::exists(path)) return "";
  std::string text;
  for (char c : ReadFileAt(path)) {
    if (c != '\0') text += c;
  }
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class DeltaUpdateTest : public e2e::ServedProgramsTest {
 protected:
  void PutEntry(const std::string& name, const std::string& content) {
    const std::string pck = Path("pub/element/models.pck");
    if (!fs::exists(pck)) Must(pcktool_, {"create", pck});
    WriteFileAt(Path("staging/f"), content);
    Must(pcktool_, {"add", pck, Path("staging"), "f", "--as", name});
  }

  void Release(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "release", Path("srv"), "--client", Path("pub"),
        "--key",   kKey,        "--server", nginx_->BaseUrl() + "=Local"};
    args.insert(args.end(), extra.begin(), extra.end());
    Must(publish_, args);
  }

  // Update 1 in "player" (with `ini_extra` in its launcher.ini), update 2 changing a large loose
  // file, a large archive entry and a small file, published with `extra`.
  void PublishTwoUpdates(const std::vector<std::string>& extra = {},
                         const std::string& ini_extra = "",
                         const std::function<void()>& also_in_update2 = {}) {
    WriteFileAt(Path("pub/element/bin/game.dll"), loose1_);
    WriteFileAt(Path("pub/element/small.txt"), "small one");
    PutEntry("models\\tree.ski", entry1_);
    Release(extra);
    fs::copy(Path("pub"), Path("player"), fs::copy_options::recursive);
    WriteFileAt(Path("player/launcher.ini"),
                "[Options]\r\nVersion=1\r\nGuildIconUrl=" + nginx_->BaseUrl() + "\r\n" + ini_extra +
                    "[UpdateServers]\r\nServerCount=1\r\nUpdateServerHost_1=" + nginx_->BaseUrl() +
                    "\r\nUpdateServerName_1=Local\r\n");
    fs::copy(Path("player"), Path("player-at-1"), fs::copy_options::recursive);
    WriteFileAt(Path("pub/element/bin/game.dll"), loose2_);
    WriteFileAt(Path("pub/element/small.txt"), "small two");
    PutEntry("models\\tree.ski", entry2_);
    if (also_in_update2) also_in_update2();
    Release(extra);
    WriteFileAt(Path("srv/klan/f3"), "0");  // no guild icons published
    index_ = ReadFileAt(Path("srv/update2.patches"));
  }

  // The player's client back at update 1, and the tree's patch files as published.
  void ResetPlayer() {
    fs::remove_all(Path("player"));
    fs::copy(Path("player-at-1"), Path("player"), fs::copy_options::recursive);
  }

  // Runs the update; the client must then hold update 2. Returns what the server was asked.
  std::string UpdateAndExpectUpToDate() {
    const size_t before = nginx_->AccessLog().size();
    out_ = Run(cli_, {"--root", Path("player"), "update", "--yes"});
    EXPECT_EQ(out_.code, 0) << out_.out << out_.err;
    EXPECT_NE(out_.out.find("Обновления установлены."), std::string::npos) << out_.out;
    EXPECT_EQ(ReadFileAt(Path("player/element/bin/game.dll")), loose2_);
    EXPECT_EQ(ReadFileAt(Path("player/element/small.txt")), "small two");
    EXPECT_EQ(EntryMd5Lines("player"), EntryMd5Lines("pub"));
    return nginx_->AccessLog().substr(before);
  }

  std::set<std::string> EntryMd5Lines(const std::string& client) {
    Result r = Run(pcktool_, {"md5", Path(client + "/element/models.pck"), "--key", kKey});
    EXPECT_EQ(r.code, 0) << r.err;
    std::set<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
  }

  std::vector<std::string> PatchPaths() {
    std::string error;
    std::optional<update::PatchIndex> index = update::ParsePatchIndex(index_, error);
    EXPECT_TRUE(index) << error;
    std::vector<std::string> paths;
    for (const auto& [pair, entry] : index.value_or(update::PatchIndex{}))
      paths.push_back(entry.path);
    return paths;
  }

  const std::string loose1_ = Random(600000, 1), loose2_ = Edited(loose1_, 2);
  const std::string entry1_ = Random(500000, 3), entry2_ = Edited(entry1_, 4);
  std::string index_;
  Result out_;
};

TEST_F(DeltaUpdateTest, LooseFileAndArchiveEntryComeFromTheirPatches) {
  PublishTwoUpdates();
  ASSERT_EQ(PatchPaths().size(), 2u);
  const std::string requests = UpdateAndExpectUpToDate();
  // The two patches instead of the two large copies; the small file whole, as always.
  EXPECT_EQ(Count(requests, "/patches/2/"), 2u) << requests;
  EXPECT_EQ(Count(requests, "/element/"), 1u) << requests;
  EXPECT_NE(out_.out.find("Сэкономлено благодаря патчам: "), std::string::npos) << out_.out;
  EXPECT_EQ(LogText(Path("player/launcher.log")).find("Patch not used"), std::string::npos);
}

// Many changed files before the patched ones: the engine decides their fetches ahead, patches
// among them, and takes each at its line's turn.
TEST_F(DeltaUpdateTest, PatchesFetchedAheadAreTakenAtTheirTurn) {
  // Listed before the patched files (loose files by name, then the archives).
  for (int i = 0; i < 60; ++i)
    WriteFileAt(Path("pub/element/a" + std::to_string(100 + i) + ".txt"), "first");
  PublishTwoUpdates({}, "", [&] {
    for (int i = 0; i < 60; ++i)
      WriteFileAt(Path("pub/element/a" + std::to_string(100 + i) + ".txt"), "third");
  });
  const std::string requests = UpdateAndExpectUpToDate();
  for (int i = 0; i < 60; ++i)
    EXPECT_EQ(ReadFileAt(Path("player/element/a" + std::to_string(100 + i) + ".txt")), "third");
  EXPECT_EQ(Count(requests, "/patches/2/"), 2u) << requests;
  EXPECT_EQ(Count(requests, "/element/"), 61u) << requests;  // the small files whole
  EXPECT_EQ(LogText(Path("player/launcher.log")).find("Patch not used"), std::string::npos);
  // Damaged patches fetched ahead fall back as well.
  for (const std::string& p : PatchPaths()) {
    std::string bad = ReadFileAt(Path("srv/" + p));
    bad[bad.size() / 3] ^= 0x11;
    WriteFileAt(Path("srv/" + p), bad);
  }
  ResetPlayer();
  const std::string again = UpdateAndExpectUpToDate();
  EXPECT_EQ(Count(again, "/element/"), 63u) << again;
  EXPECT_EQ(Count(LogText(Path("player/launcher.log")), "Patch not used"), 2u);
}

TEST_F(DeltaUpdateTest, AnyPatchFailureFallsBackToTheWholeCopy) {
  PublishTwoUpdates();
  const std::vector<std::string> paths = PatchPaths();
  ASSERT_EQ(paths.size(), 2u);
  std::map<std::string, std::string> published;
  for (const std::string& p : paths) published[p] = ReadFileAt(Path("srv/" + p));
  struct Case {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"missing",
       [&] {
         for (const auto& p : paths) fs::remove(Path("srv/" + p));
       }},
      {"damaged",
       [&] {
         for (const auto& [p, data] : published) {
           std::string bad = data;
           bad[bad.size() / 2] ^= 0x40;
           WriteFileAt(Path("srv/" + p), bad);
         }
       }},
      // Each the other's patch: sound, of its stated size maybe, but not the listed result.
      {"wrong result",
       [&] {
         WriteFileAt(Path("srv/" + paths[0]), published[paths[1]]);
         WriteFileAt(Path("srv/" + paths[1]), published[paths[0]]);
       }},
      {"cut short",
       [&] {
         for (const auto& [p, data] : published)
           WriteFileAt(Path("srv/" + p), data.substr(0, data.size() - 100));
       }},
      {"longer than the index says",
       [&] {
         for (const auto& [p, data] : published) WriteFileAt(Path("srv/" + p), data + data);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetPlayer();
    for (const auto& [p, data] : published) WriteFileAt(Path("srv/" + p), data);
    c.damage();
    const std::string requests = UpdateAndExpectUpToDate();
    EXPECT_EQ(Count(requests, "/element/"), 3u) << requests;
    EXPECT_EQ(Count(LogText(Path("player/launcher.log")), "Patch not used"), 2u);
    EXPECT_EQ(out_.out.find("Сэкономлено"), std::string::npos) << out_.out;
  }
}

TEST_F(DeltaUpdateTest, FilesThePlayerChangedAreFetchedWhole) {
  PublishTwoUpdates();
  WriteFileAt(Path("player-at-1/element/bin/game.dll"), Edited(loose1_, 9));
  ResetPlayer();
  const std::string requests = UpdateAndExpectUpToDate();
  EXPECT_EQ(Count(requests, "/patches/2/"), 1u) << requests;  // the entry's only
  EXPECT_EQ(Count(requests, "/element/"), 2u) << requests;
}

TEST_F(DeltaUpdateTest, UnusableIndexesGiveNoPatches) {
  PublishTwoUpdates();
  for (const std::string& index : {std::string("not an index\r\n"), std::string()}) {
    SCOPED_TRACE(index);
    ResetPlayer();
    if (index.empty()) {
      fs::remove(Path("srv/update2.patches"));  // a server without patches
    } else {
      WriteFileAt(Path("srv/update2.patches"), index);
    }
    const std::string requests = UpdateAndExpectUpToDate();
    EXPECT_EQ(Count(requests, "/patches/"), 0u) << requests;
    EXPECT_EQ(Count(requests, "/element/"), 3u) << requests;
    EXPECT_EQ(out_.out.find("Повтор"), std::string::npos) << out_.out;
  }
}

TEST_F(DeltaUpdateTest, ASignedTreeRefusesATamperedIndex) {
  Must(publish_, {"keygen", Path("sign.pem"), Path("sign.pub")});
  std::string key = ReadFileAt(Path("sign.pub"));
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  PublishTwoUpdates({"--sign-key", Path("sign.pem")}, "LauncherPublicKey=" + key + "\r\n");
  // As published, the signed index is used.
  std::string requests = UpdateAndExpectUpToDate();
  EXPECT_EQ(Count(requests, "/patches/2/"), 2u) << requests;
  // One patch's line dropped: the index no longer matches its signed hash, and none is used.
  ResetPlayer();
  WriteFileAt(Path("srv/update2.patches"), index_.substr(index_.find("\r\n") + 2));
  requests = UpdateAndExpectUpToDate();
  EXPECT_EQ(Count(requests, "/patches/"), 0u) << requests;
  EXPECT_EQ(Count(requests, "/element/"), 3u) << requests;
  EXPECT_NE(LogText(Path("player/launcher.log")).find("update2.patches is not used"),
            std::string::npos);
}

}  // namespace
