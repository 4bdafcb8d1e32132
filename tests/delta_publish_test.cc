// End-to-end tests of the patches launcher-publish release writes: which patches, from which
// releases, what they restore, how the signed documents bind their index, and that a tree
// published without them holds nothing of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "pck/test_archive_builder.h"
#include "pck/zlib_util.h"
#include "platform/text.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "update/delta_patch.h"
#include "update/encode_path.h"
#include "update/md5.h"
#include "update/patch_index.h"
#include "update/sha256.h"
#include "update/signed_document.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "03443322118877665500000000000000";

using Result = testing_util::ProgramResult;

// `base` with about 1 % of its bytes rewritten in place (runs of 32), different per `seed`.
std::string Edited(std::string base, uint32_t seed) {
  std::mt19937 gen(seed);
  for (size_t r = 0; r < base.size() / 100 / 32; ++r) {
    const size_t at = gen() % (base.size() - 32);
    for (size_t i = 0; i < 32; ++i) base[at + i] = static_cast<char>('a' + gen() % 26);
  }
  return base;
}

// Every file under `root` (relative path -> content) but the publisher's lock.
std::map<std::string, std::string> TreeFiles(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).generic_string();
    if (e.is_regular_file() && rel != ".publish-lock")
      files[rel] = testing_util::ReadFileAt(e.path().string());
  }
  return files;
}

bool IsPatchFile(const std::string& rel) {
  return rel.rfind("patches/", 0) == 0 || rel.rfind(".publish-history/", 0) == 0 ||
         (rel.size() > 8 && rel.substr(rel.size() - 8) == ".patches");
}

class DeltaPublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("LAUNCHER_PUBLISH");
    if (exe == nullptr) GTEST_SKIP() << "LAUNCHER_PUBLISH is not set";
    exe_ = exe;
  }

  std::string Client(const std::string& rel = "") const { return dir_.Child("client/" + rel); }
  std::string Server(const std::string& rel = "") const { return dir_.Child("server/" + rel); }

  void WriteClient(const std::string& rel, const std::string& data) {
    testing_util::WriteFileAt(Client("element/" + rel), data);
  }

  void WriteArchive(const std::string& name, const std::map<std::string, std::string>& files) {
    pck_test::ArchiveBuilder builder;
    for (const auto& [path, content] : files) builder.AddFile(path, content, true);
    WriteClient(name + ".pck", builder.Build());
  }

  // A release of the client into `server` (default: Server()); the test fails when it fails.
  void Release(std::vector<std::string> extra = {}, std::string server = "") {
    std::vector<std::string> args = {
        "release", server.empty() ? Server() : server, "--client", Client(), "--key", kKey};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = testing_util::RunProgram(exe_, args, dir_.path());
    ASSERT_EQ(r.code, 0) << r.err;
    out_ = r.out;
  }

  std::string CopyPath(const std::string& client_path) {
    std::string encoded = update::EncodePath(platform::LowerCase(client_path));
    for (char& c : encoded) {
      if (c == '\\') c = '/';
    }
    return Server("element/" + encoded);
  }

  // The patch index of release `number`; empty when it has none.
  update::PatchIndex Index(int number) {
    const std::string path = Server(update::PatchIndexName(number));
    if (!fs::exists(path)) return {};
    std::string error;
    std::optional<update::PatchIndex> index =
        update::ParsePatchIndex(testing_util::ReadFileAt(path), error);
    EXPECT_TRUE(index) << error;
    return index.value_or(update::PatchIndex{});
  }

  // Checks that the index has the patch from `from` to `to`, of the size it says, and that it
  // restores `to`; returns its size.
  size_t ExpectPatch(int number, const std::string& from, const std::string& to) {
    const update::PatchIndex index = Index(number);
    auto it = index.find({update::Md5Hex(from), update::Md5Hex(to)});
    if (it == index.end()) {
      ADD_FAILURE() << "no patch in release " << number << " to a content of " << to.size();
      return 0;
    }
    const std::string patch = testing_util::ReadFileAt(Server(it->second.path));
    EXPECT_EQ(patch.size(), it->second.size);
    const update::PatchResult result = update::ApplyPatch(from, patch, update::Md5Hex(to));
    EXPECT_TRUE(result.content && *result.content == to) << result.error;
    return patch.size();
  }

  testing_util::TempDir dir_;
  std::string exe_;
  std::string out_;
};

TEST_F(DeltaPublishTest, ChangedLooseFilesAndEntriesGetPatchesBesideTheirCopies) {
  const std::string loose1 = pck_test::Incompressible(300000, 1);
  const std::string entry1 = pck_test::Compressible(400000, 2);
  WriteClient("bin\\game.dll", loose1);
  WriteClient("small.txt", "first");
  WriteArchive("models", {{"models\\tree.ski", entry1}, {"models\\same.txt", "kept"}});
  Release();
  EXPECT_TRUE(Index(1).empty());

  const std::string loose2 = Edited(loose1, 3);
  const std::string entry2 = Edited(entry1, 4);
  WriteClient("bin\\game.dll", loose2);
  WriteClient("small.txt", "second");
  WriteArchive("models", {{"models\\tree.ski", entry2}, {"models\\same.txt", "kept"}});
  Release();
  // The two large files only: a patch of the small one would not be half its copy.
  EXPECT_EQ(Index(2).size(), 2u);
  const size_t loose_patch = ExpectPatch(2, loose1, loose2);
  const size_t entry_patch = ExpectPatch(2, entry1, entry2);
  EXPECT_LE(loose_patch * 2, fs::file_size(CopyPath("bin\\game.dll")));
  EXPECT_LE(entry_patch * 2, fs::file_size(CopyPath("models\\tree.ski")));
  EXPECT_NE(
      out_.find("patches written: 2 (" + std::to_string(loose_patch + entry_patch) + " bytes"),
      std::string::npos)
      << out_;
  // The whole copies are there as always, for launchers without patches and the fallback.
  std::string copy;
  ASSERT_TRUE(pck::InflateAll(testing_util::ReadFileAt(CopyPath("bin\\game.dll")), &copy, 1 << 20));
  EXPECT_EQ(copy, loose2);
}

TEST_F(DeltaPublishTest, PatchesStartFromTheContentsOfTheLastReleasesAsGiven) {
  std::vector<std::string> versions = {pck_test::Incompressible(200000, 5)};
  for (uint32_t v = 1; v < 5; ++v) versions.push_back(Edited(versions.back(), 10 + v));
  // Release 1 ships version 0; release 2 + i changes the file to version i + 1, except that
  // release 3 changes something else: its content stays that of release 2.
  WriteClient("file.bin", versions[0]);
  WriteClient("other.txt", "1");
  Release();
  WriteClient("file.bin", versions[1]);
  Release();  // 2
  WriteClient("other.txt", "2");
  Release();  // 3
  WriteClient("file.bin", versions[2]);
  Release();  // 4
  WriteClient("file.bin", versions[3]);
  Release();  // 5: contents of releases 2 to 4 are versions 1, 1 and 2
  EXPECT_EQ(Index(5).size(), 2u);
  ExpectPatch(5, versions[2], versions[3]);
  ExpectPatch(5, versions[1], versions[3]);
  // Release 6 with the last release only.
  WriteClient("file.bin", versions[4]);
  Release({"--delta-from", "1"});
  EXPECT_EQ(Index(6).size(), 1u);
  ExpectPatch(6, versions[3], versions[4]);
  // The history is what later releases may still patch from; with one release, nothing.
  EXPECT_FALSE(fs::exists(Server(".publish-history")));
  // Release 5's patches give a content no file has any more: no launcher asks for them again.
  EXPECT_TRUE(Index(5).empty());
  EXPECT_FALSE(fs::exists(Server("patches/5")));
}

TEST_F(DeltaPublishTest, PatchesStayWhileTheirTargetsArePublished) {
  const std::string a1 = pck_test::Incompressible(200000, 30),
                    b1 = pck_test::Incompressible(200000, 31);
  const std::string a2 = Edited(a1, 32), b2 = Edited(b1, 33), a3 = Edited(a2, 34);
  WriteClient("a.bin", a1);
  WriteClient("b.bin", b1);
  Release();
  WriteClient("a.bin", a2);
  WriteClient("b.bin", b2);
  Release();
  ASSERT_EQ(Index(2).size(), 2u);
  const std::string a_patch = Index(2).at({update::Md5Hex(a1), update::Md5Hex(a2)}).path;
  WriteClient("a.bin", a3);
  Release();
  // b.bin is still release 2's: a player at release 1 patches it with release 2's patch.
  EXPECT_EQ(Index(2).size(), 1u);
  ExpectPatch(2, b1, b2);
  EXPECT_FALSE(fs::exists(Server(a_patch)));
  ExpectPatch(3, a2, a3);
  ExpectPatch(3, a1, a3);
}

TEST_F(DeltaPublishTest, HistoryKeepsTheContentsOfTheLastReleasesOnly) {
  std::string content = pck_test::Incompressible(100000, 6);
  WriteClient("file.bin", content);
  Release();
  for (int n = 2; n <= 6; ++n) {
    content = Edited(content, 20 + n);
    WriteClient("file.bin", content);
    Release();
  }
  // Release 7 patches from releases 4 to 6: the history keeps releases 4 and 5 (6 is the tree).
  std::vector<std::string> kept;
  for (const fs::directory_entry& e : fs::directory_iterator(Server(".publish-history")))
    kept.push_back(e.path().filename().string());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"4", "5"}));
  EXPECT_EQ(Index(6).size(), 3u);
  // Without patches the history goes as well.
  content = Edited(content, 40);
  WriteClient("file.bin", content);
  Release({"--delta-from", "0"});
  EXPECT_FALSE(fs::exists(Server(".publish-history")));
  EXPECT_TRUE(Index(7).empty());
}

TEST_F(DeltaPublishTest, WithoutPatchesTheTreeIsTheOneWithoutTheirFiles) {
  const std::string big = pck_test::Incompressible(200000, 7);
  const std::string server0 = dir_.Child("server0");
  auto release_both = [&] {
    Release({"--delta-from", "0"}, server0);
    Release();
  };
  WriteClient("a.bin", big);
  WriteArchive("models", {{"models\\m.ski", big + "entry"}});
  release_both();
  WriteClient("a.bin", Edited(big, 8));
  WriteArchive("models", {{"models\\m.ski", Edited(big, 9) + "entry"}});
  release_both();
  WriteClient("a.bin", Edited(big, 10));
  release_both();
  const std::map<std::string, std::string> without = TreeFiles(server0);
  std::map<std::string, std::string> with = TreeFiles(Server());
  size_t patch_files = 0;
  for (const auto& [rel, content] : without) EXPECT_FALSE(IsPatchFile(rel)) << rel;
  std::erase_if(with, [&](const auto& file) {
    const bool patch = IsPatchFile(file.first);
    patch_files += patch;
    return patch;
  });
  EXPECT_GT(patch_files, 0u);
  // Every other file byte for byte the same (the ProtectKey text is the same for the same key).
  EXPECT_EQ(with, without);
}

TEST_F(DeltaPublishTest, SignedListIndexBindsThePatchIndexes) {
  ASSERT_EQ(testing_util::RunProgram(
                exe_, {"keygen", dir_.Child("sign.pem"), dir_.Child("sign.pub")}, dir_.path())
                .code,
            0);
  const std::vector<std::string> sign = {"--sign-key", dir_.Child("sign.pem")};
  const std::string big = pck_test::Incompressible(200000, 11);
  WriteClient("a.bin", big);
  Release(sign);
  WriteClient("a.bin", Edited(big, 12));
  Release(sign);
  WriteClient("b.txt", "no patch in release 3");
  Release(sign);
  auto bound = [&] {
    std::string error;
    std::optional<update::ListIndex> index =
        update::ParseListIndex(testing_util::ReadFileAt(Server(update::kListIndexFile)), error);
    EXPECT_TRUE(index) << error;
    return index.value_or(update::ListIndex{});
  };
  update::ListIndex index = bound();
  ASSERT_EQ(index.count("update2.patches"), 1u);
  EXPECT_EQ(index["update2.patches"],
            update::Sha256Hex(testing_util::ReadFileAt(Server("update2.patches"))));
  EXPECT_EQ(index.count("update3.patches"), 0u);
  EXPECT_EQ(index.count("update3.list"), 1u);
  // Renewing the signatures keeps the index bound.
  ASSERT_EQ(testing_util::RunProgram(
                exe_, {"resign", Server(), "--sign-key", dir_.Child("sign.pem")}, dir_.path())
                .code,
            0);
  EXPECT_EQ(bound().count("update2.patches"), 1u);
}

}  // namespace
