// End-to-end tests of launcher-publish: releases into a server tree, the list and key commands,
// and the static server.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <signal.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <thread>

#include "pck/test_archive_builder.h"
#include "pck/zlib_util.h"
#include "platform/text.h"
#include "testing/nginx_server.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "update/base64.h"
#include "update/encode_path.h"
#include "update/list_file.h"
#include "update/md5.h"
#include "update/protect_key.h"

namespace {

namespace fs = std::filesystem;

// Level 3: table keys from the record, so archives written with it need it to be read.
constexpr const char* kKey1 = "03443322118877665500000000000000";
// The first byte is the Level, here 4. Near the end, the bytes 18 01 read low byte first give
// 0x0118 = 280, just enough for the tail of a Level 4 archive; ReleaseRefusesBadArguments uses 17
// 01, which is 279, to get the refusal.
constexpr const char* kKey2 = "04AABBCCDD11223344000000001801FF";

// The parse result is dereferenced without a check, so pass well-formed 32-digit records here.
// Malformed keys are tested through the program's command line instead.
pck::ProtectKeyRec Key(const char* hex) { return *pck::ProtectKeyRec::FromHex(hex); }

using Result = testing_util::ProgramResult;

// Needed wherever a path goes into a std::system command line; arguments given to Run are passed
// as a list.
std::string Quote(const std::string& s) { return testing_util::ShellQuote(s); }

// Ends a background process started by a test (its id in a file) when the test ends, also when
// an assertion returns early.
class KillAtEnd {
 public:
  // The file is read in the destructor, not here, so the id that gets signalled is whatever the
  // file holds at that later moment.
  explicit KillAtEnd(std::string pid_file) : pid_file_(std::move(pid_file)) {}
  ~KillAtEnd() {
    // An empty path means Forget was called. A missing file means that no id was ever recorded, so
    // there is nothing to end.
    if (!pid_file_.empty() && fs::exists(pid_file_)) {
      std::system(("kill " + testing_util::ReadFileAt(pid_file_)).c_str());
    }
  }
  // The process has ended by itself: its id may be reused and must not be signalled.
  void Forget() { pid_file_.clear(); }

 private:
  // Empty once Forget has been called, which turns the destructor into a no-op.
  std::string pid_file_;
};

// True when `sig` is a valid Ed25519 signature of `data` by the public key in the file `pub` (the
// one line of Base64 that keygen writes).
bool SignatureVerifies(const std::string& data, const std::string& sig, const std::string& pub) {
  // The line end has to go before decoding, because the Base64 text is followed by a newline in
  // the file.
  std::string text = testing_util::ReadFileAt(pub);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::optional<std::string> raw = update::Base64Decode(text);
  // A raw Ed25519 public key is exactly 32 bytes. The check comes first because the OpenSSL call
  // below is told to read 32 bytes whatever the string holds.
  if (!raw || raw->size() != 32) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw->data()), 32);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The && chain stops at the first failure, so a null key or context never reaches the verify
  // calls. Ed25519 does its own hashing, hence the null digest and the one-shot verify. Results
  // are compared with 1 because OpenSSL reports a bad signature as 0 and other errors possibly as
  // negative values, which would count as true.
  const bool ok =
      key != nullptr && ctx != nullptr &&
      EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  // Both free functions accept null, so this cleanup also serves the paths where a creation
  // failed.
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

// Every file under `root` (relative path -> content), without the publisher's lock and, unless
// `with_staging`, without its staging folder: what clients of a server tree can fetch.
std::map<std::string, std::string> TreeFiles(const std::string& root, bool with_staging = false) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    // Keys use forward slashes and are relative to the root, so trees in different folders, such
    // as "before" and "reference", can be compared directly.
    const std::string rel = e.path().lexically_relative(root).generic_string();
    if (!e.is_regular_file() || rel == ".publish-lock") continue;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    if (!with_staging && rel.rfind(".publish-staging/", 0) == 0) continue;
    files[rel] = testing_util::ReadFileAt(e.path().string());
  }
  return files;
}

// The paths whose content differs between two trees (or that only one holds), for readable
// failures.
std::vector<std::string> ChangedPaths(const std::map<std::string, std::string>& a,
                                      const std::map<std::string, std::string>& b) {
  // The first pass finds paths that differ or are missing from b, the second those that only b
  // has, so no path appears twice. With a = {x:1, y:2} and b = {y:3, z:4} the result is x, y, z.
  // Equal trees give an empty vector, which is what the tests compare with.
  std::vector<std::string> changed;
  for (const auto& [path, content] : a) {
    auto it = b.find(path);
    if (it == b.end() || it->second != content) changed.push_back(path);
  }
  for (const auto& [path, content] : b) {
    if (a.count(path) == 0) changed.push_back(path);
  }
  return changed;
}

class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("LAUNCHER_PUBLISH");
    // A skip in SetUp also keeps the test body from running, so the bodies can rely on exe_ being
    // set.
    if (exe == nullptr) GTEST_SKIP() << "LAUNCHER_PUBLISH is not set";
    exe_ = exe;
  }

  Result Run(const std::vector<std::string>& args) {
    return testing_util::RunProgram(exe_, args, dir_.path());
  }

  std::string Client(const std::string& rel = "") const { return dir_.Child("client/" + rel); }
  std::string Server(const std::string& rel = "") const { return dir_.Child("server/" + rel); }

  // Game files live under element/ in the client, and list names are relative to that folder:
  // WriteClient("a.txt", ...) shows up in the lists as a.txt.
  void WriteClient(const std::string& rel, const std::string& data) {
    testing_util::WriteFileAt(Client("element/" + rel), data);
  }

  // An archive element\NAME.pck of the client holding `files` (path -> content); with `key`, in
  // the protected layout of that record.
  void WriteArchive(const std::string& name, const std::map<std::string, std::string>& files,
                    const pck::ProtectKeyRec* key = nullptr) {
    pck_test::ArchiveBuilder builder;
    bool compress = true;
    // The map hands out paths in sorted order, so which entries are compressed depends on their
    // names and not on the order in the braces. For surfaces\b.txt and surfaces\iconset\icon.dds,
    // the first is compressed and the second stored raw.
    for (const auto& [path, content] : files) {
      builder.AddFile(path, content, compress);
      compress = !compress;  // raw and compressed entries both
    }
    // Without a key the builder's default layout stays. The key affects how the archive is
    // written, not the contents that the lists hash, so rewriting an archive with another key must
    // not produce changes.
    if (key) builder.key = pck_test::BuildKey{key->Level, key->Key1, key->Key2, 0, 0};
    WriteClient(name + ".pck", builder.Build());
  }

  // Extra arguments go after the required ones. The same call makes the first release or a further
  // one, depending on what the server tree already holds, so the order of Release calls in a test
  // decides the version numbers.
  Result Release(const char* key, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"release", Server(), "--client", Client(), "--key", key};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  // The lines of a list in the server tree, read with `key`; fails the test when unreadable.
  std::vector<std::string> ServerList(const std::string& name, const char* key) {
    std::vector<std::string> lines;
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the caller still gets the vector and its own comparison goes on.
    EXPECT_TRUE(update::ReadListFile(Server(name), lines, Key(key))) << name;
    return lines;
  }

  // The server-side path of a client path's compressed copy.
  std::string CopyPath(const std::string& client_path) {
    std::string encoded = update::EncodePath(platform::LowerCase(client_path));
    for (char& c : encoded) {
      if (c == '\\') c = '/';
    }
    return Server("element/" + encoded);
  }

  // The expanded compressed copy of a client path, or "<missing>".
  std::string Copy(const std::string& client_path) {
    const std::string path = CopyPath(client_path);
    if (!fs::exists(path)) return "<missing>";
    const std::string packed = testing_util::ReadFileAt(path);
    std::string out;
    EXPECT_TRUE(pck::InflateAll(packed, &out, 64 << 20)) << client_path;
    return out;
  }

  // Reads the file anew at each call, so a map taken before a release keeps the old values.
  // Looking up an absent key with [] gives an empty string and also inserts it; use count() to
  // test for absence.
  std::map<std::string, std::string> VersionIni() {
    std::map<std::string, std::string> values;
    for (const std::string& line :
         update::SplitListLines(testing_util::ReadFileAt(Server("version.ini")))) {
      // Splits at the first equals sign, so a value that contains one stays whole. Lines without
      // one are passed over.
      size_t eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
  }

  // Builds a list line the way the publisher is expected to write it. The name is escaped first
  // because a name such as x=y.cfg contains the separator itself.
  static std::string Line(const std::string& name, const std::string& content) {
    return update::EscapeListName(name) + "=" + update::Md5Hex(content);
  }

  // Holds both trees and whatever else a test writes, such as keys, logs and launcher files.
  testing_util::TempDir dir_;
  std::string exe_;
};

// Follows one server tree through four releases. Each step relies on the version number, lists,
// copies and keys left by the step before, so steps cannot be reordered or removed on their own.
TEST_F(PublishTest, ReleaseSequenceWithChangedAddedAndRemovedFiles) {
  const std::string icon = pck_test::Compressible(5000);
  WriteClient("data\\a.txt", "first a");
  WriteClient("readme.txt", "will be removed");
  WriteClient("x=y.cfg", "a name with an equals sign");
  WriteArchive("surfaces", {{"surfaces\\iconset\\icon.dds", icon}, {"surfaces\\b.txt", "raw"}});
  WriteArchive("configs", {{"configs\\Game.ini", "level=1"}}, nullptr);

  // Update 1: the state clients ship with; no update list.
  Result r = Release(kKey1, {"--server", "http://127.0.0.1:1/=Local"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(fs::exists(Server("update1.list")));
  std::vector<std::string> full = ServerList("md5files.list", kKey1);
  // Both sides are sorted because this test checks which lines are present, not their order.
  std::sort(full.begin(), full.end());
  // Archive entries are listed one by one under their own paths beside the loose files, and the
  // .pck files themselves do not appear: three loose files and three entries make six lines.
  std::vector<std::string> expected = {
      Line("configs\\Game.ini", "level=1"),      Line("data\\a.txt", "first a"),
      Line("readme.txt", "will be removed"),     Line("surfaces\\b.txt", "raw"),
      Line("surfaces\\iconset\\icon.dds", icon), Line("x=y.cfg", "a name with an equals sign")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(full, expected);
  EXPECT_EQ(Copy("surfaces\\iconset\\icon.dds"), icon);
  EXPECT_EQ(Copy("configs\\Game.ini"), "level=1");
  EXPECT_EQ(Copy("x=y.cfg"), "a name with an equals sign");
  std::map<std::string, std::string> ini = VersionIni();
  EXPECT_EQ(ini["Version"], "1");
  EXPECT_EQ(ini["UpdateServersCount"], "1");
  EXPECT_EQ(ini["UpdateServerHost_1"], "http://127.0.0.1:1/");
  EXPECT_EQ(ini["UpdateServerName_1"], "Local");
  // count() is used because ini["OldProtectKey"] would create the key. A first release has no
  // earlier key to hand on.
  EXPECT_EQ(ini.count("OldProtectKey"), 0u);
  pck::ProtectKeyRec rec;
  // No --password was given, so the stored key has to open with the default password.
  ASSERT_TRUE(update::DecodeProtectKey(ini["ProtectKey"], update::kDefaultProtectPassword, rec));
  EXPECT_EQ(rec, Key(kKey1));

  // Update 2: one loose file and one entry changed, one file added, one removed.
  WriteClient("data\\a.txt", "second a");
  // The length is given explicitly because the data start with a zero byte; as a plain C string
  // they would be empty.
  WriteClient("data\\new.bin", std::string("\0\1\2", 3));
  fs::remove(Client("element/readme.txt"));
  WriteArchive("surfaces", {{"surfaces\\iconset\\icon.dds", icon}, {"surfaces\\b.txt", "RAW2"}});
  r = Release(kKey1);
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> changes = ServerList("update2.list", kKey1);
  std::sort(changes.begin(), changes.end());
  // Three lines for four edits: the removed file is not listed. The icon was written again as part
  // of the archive but has the same content, so it does not count as changed.
  EXPECT_EQ(changes, (std::vector<std::string>{Line("data\\a.txt", "second a"),
                                               Line("data\\new.bin", std::string("\0\1\2", 3)),
                                               Line("surfaces\\b.txt", "RAW2")}));
  full = ServerList("md5files.list", kKey1);
  // Six lines before, one removed and one added make six again, so the count alone cannot show the
  // removal; the loop below does.
  EXPECT_EQ(full.size(), 6u);
  for (const std::string& line : full) EXPECT_EQ(line.find("readme"), std::string::npos);
  EXPECT_EQ(Copy("data\\a.txt"), "second a");
  EXPECT_EQ(Copy("surfaces\\b.txt"), "RAW2");
  // Older update lists still name a removed file, so its copy stays for clients catching up.
  EXPECT_EQ(Copy("readme.txt"), "will be removed");
  ini = VersionIni();
  EXPECT_EQ(ini["Version"], "2");
  EXPECT_EQ(ini["UpdateServerHost_1"], "http://127.0.0.1:1/");  // kept from update 1

  // Update 3: a new key, archives now written with it; nothing else changed.
  WriteArchive("surfaces", {{"surfaces\\iconset\\icon.dds", icon}, {"surfaces\\b.txt", "RAW2"}},
               new pck::ProtectKeyRec(Key(kKey2)));
  // Taken from the map read after update 2, while key 1 was still in force. It must be saved
  // before ini is read again, as it is the expected OldProtectKey of updates 3 and 4.
  const std::string key1_value = ini["ProtectKey"];
  r = Release(kKey2);
  ASSERT_EQ(r.code, 0) << r.err;
  // The archive's bytes differ because of the new key but its entries do not, so the update has an
  // empty list. The list file must still exist and be readable.
  EXPECT_TRUE(ServerList("update3.list", kKey2).empty());
  // Clients read every list with the key in force, so the older list is re-enciphered.
  std::vector<std::string> rekeyed = ServerList("update2.list", kKey2);
  std::sort(rekeyed.begin(), rekeyed.end());
  EXPECT_EQ(rekeyed, changes);
  std::vector<std::string> lines;
  // The counterpart of the check after it: the full list must no longer open with the old key,
  // which also shows that ReadListFile detects a wrong key.
  EXPECT_FALSE(update::ReadListFile(Server("md5files.list"), lines, Key(kKey1)));
  EXPECT_EQ(ServerList("md5files.list", kKey2).size(), 6u);
  ini = VersionIni();
  EXPECT_EQ(ini["Version"], "3");
  EXPECT_EQ(ini["OldProtectKey"], key1_value);

  // Update 4 with the same key keeps OldProtectKey for clients still on the older level.
  r = Release(kKey2);
  ASSERT_EQ(r.code, 0) << r.err;
  // The previous release already used key 2, so copying its key over OldProtectKey would lose key
  // 1; the older value has to be carried along.
  EXPECT_EQ(VersionIni()["OldProtectKey"], key1_value);
  EXPECT_FALSE(fs::exists(Server(".publish-staging")));
}

TEST_F(PublishTest, LargeFilesAreHashedAndCopiedInTwoPasses) {
  // Larger than what the publisher keeps in memory between hashing and compressing.
  std::string big = pck_test::Repetitive(17 << 20);
  WriteClient("big.dat", big);
  ASSERT_EQ(Release(kKey1).code, 0);
  // Just the last byte changes and the size stays the same, so the second release can notice it
  // only if the hash covers the file to its end.
  big.back() = '!';
  WriteClient("big.dat", big);
  Result r = Release(kKey1);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ServerList("update2.list", kKey1), std::vector<std::string>{Line("big.dat", big)});
  // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both 17 MiB strings on failure.
  EXPECT_TRUE(Copy("big.dat") == big);
}

TEST_F(PublishTest, CopiesAreSingleZlibStreamsInTheClassOfLevel9) {
  // Clients store a copy as it arrives as an archive entry's data, so it must be exactly one zlib
  // stream; whatever compresses it, it must be about as small as zlib's level 9 makes it.
  const std::map<std::string, std::string> files = {
      {"data\\text.txt", pck_test::Compressible(1 << 20)},
      {"data\\noise.bin", pck_test::Incompressible(600 << 10)},
      {"data\\empty.txt", ""},
      {"configs\\lines.ini", pck_test::Repetitive(3 << 20)}};
  auto check = [&](const std::string& name, const std::string& content) {
    SCOPED_TRACE(name);
    const std::string copy = testing_util::ReadFileAt(CopyPath(name));
    z_stream zs{};
    ASSERT_EQ(inflateInit(&zs), Z_OK);
    std::string out(content.size() + 1, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(copy.data()));
    zs.avail_in = uInt(copy.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(zs.avail_in, 0u) << "bytes after the end of the stream";
    out.resize(zs.total_out);
    inflateEnd(&zs);
    EXPECT_TRUE(out == content);
    EXPECT_LE(copy.size(), pck_test::Zlib(content, 9).size() * 105 / 100 + 16);
  };
  for (const auto& [name, content] : files) {
    if (name.starts_with("data")) WriteClient(name, content);
  }
  WriteArchive("configs", {{"configs\\lines.ini", files.at("configs\\lines.ini")}});
  ASSERT_EQ(Release(kKey1).code, 0);
  for (const auto& [name, content] : files) check(name, content);
  // Changed files are compressed after hashing, from the bytes kept in memory.
  const std::string text2 = pck_test::Compressible(1 << 20, 2);
  WriteClient("data\\text.txt", text2);
  ASSERT_EQ(Release(kKey1).code, 0);
  check("data\\text.txt", text2);
}

// Two failures with different causes are followed by a success on the same tree. a.txt stays
// changed to "two" throughout, so each failed run had something it could have published by
// mistake.
TEST_F(PublishTest, FailedReleaseLeavesTheTreeAsItWas) {
  WriteClient("a.txt", "one");
  ASSERT_EQ(Release(kKey1).code, 0);
  const std::string ini = testing_util::ReadFileAt(Server("version.ini"));
  const std::string list = testing_util::ReadFileAt(Server("md5files.list"));
  // An archive whose table cannot be read stops the release before anything moves.
  WriteClient("a.txt", "two");
  WriteClient("models.pck", "not an archive at all, just some bytes");
  Result r = Release(kKey1);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("models.pck"), std::string::npos) << r.err;
  EXPECT_EQ(testing_util::ReadFileAt(Server("version.ini")), ini);
  EXPECT_EQ(testing_util::ReadFileAt(Server("md5files.list")), list);
  EXPECT_EQ(Copy("a.txt"), "one");
  EXPECT_FALSE(fs::exists(Server("update2.list")));
  // The wrong password cannot read the previous release's key, so nothing is published.
  fs::remove(Client("element/models.pck"));
  // The damaged archive is removed first, so the password is the one remaining reason to fail. The
  // first release used the default password.
  r = Release(kKey1, {"--password", "other"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("password"), std::string::npos) << r.err;
  EXPECT_EQ(testing_util::ReadFileAt(Server("version.ini")), ini);
  // A leftover of an interrupted release is cleared by the next one.
  testing_util::WriteFileAt(Server(".publish-staging/element/junk"), "x");
  r = Release(kKey1);
  ASSERT_EQ(r.code, 0) << r.err;
  // The change held back by both failed runs goes out now, together with the clearing of the
  // staging folder.
  EXPECT_EQ(Copy("a.txt"), "two");
  EXPECT_FALSE(fs::exists(Server(".publish-staging")));
}

// An archive entry whose data are damaged, or do not expand to the recorded size, stops the
// release with the reason, however the entry is inflated; sound entries of every size publish.
TEST_F(PublishTest, DamagedEntriesStopTheReleaseWithTheReason) {
  const std::string text = pck_test::Compressible(300000, 3);
  struct Case {
    const char* name;
    int size_change;  // added to the recorded size
    bool flip;        // a byte in the middle of the stored data
    const char* reason;
  };
  // Each row spoils one entry in a different way and names the reason that the error must give.
  // The rows share a server tree: every one must fail, so version.ini never appears.
  const Case cases[] = {
      {"damaged", 0, true, "the entry's data are damaged"},
      {"recorded too large", 1, false, "the entry's data end before its recorded size"},
      {"recorded too small", -1, false, "the entry expands past its recorded size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pck_test::ArchiveBuilder builder;
    builder.AddFile("models\\sound.txt", pck_test::Compressible(5000, 4));
    pck_test::BuildEntry& e = builder.AddFile("models\\bad.txt", text);
    // The sum is done in signed arithmetic so that -1 works on the unsigned field; the recorded
    // size becomes 300001 or 299999 for 300000 bytes of data.
    e.size = static_cast<uint32_t>(static_cast<int>(e.size) + c.size_change);
    // An offset within the finished archive, taken from the entry's start and stored length, so
    // the flip hits this entry's data and not the table or the sound entry.
    const uint64_t middle = e.offset + e.stored / 2;
    std::string bytes = builder.Build();
    // XOR with a non-zero value changes the byte whatever it was.
    if (c.flip) bytes[middle] ^= 0x55;
    WriteClient("models.pck", bytes);
    Result r = Release(kKey1);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(std::string("models\\bad.txt: ") + c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Server("version.ini")));
  }
  // The control case: the same large text in an undamaged archive must publish, so the failures
  // above come from the damage and not from the entry's size or content.
  pck_test::ArchiveBuilder builder;
  builder.AddFile("models\\small.txt", pck_test::Compressible(5000, 4));
  builder.AddFile("models\\big.txt", text);
  WriteClient("models.pck", builder.Build());
  Result r = Release(kKey1);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Copy("models\\big.txt"), text);
}

// Each of these files is skipped with a warning on the error output while the release still
// succeeds with code 0. Writing Case.txt and case.TXT side by side needs a file system that tells
// letter case apart.
TEST_F(PublishTest, UnaddressableFilesAreLeftOutWithAWarning) {
  WriteClient("ok.txt", "ok");
  WriteClient("surfaces\\loose.txt", "inside an archive prefix");
  WriteClient("what?.txt", "question mark");
  WriteClient("Case.txt", "1");
  WriteClient("case.TXT", "2");
  Result r = Release(kKey1);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("surfaces\\loose.txt"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("what?.txt"), std::string::npos) << r.err;
  // Copies are stored under lower-cased paths, so both spellings would share a single copy;
  // Case.txt is the one expected to be kept.
  EXPECT_NE(r.err.find("letter case"), std::string::npos) << r.err;
  // Compared without sorting, so the order of the list lines matters here.
  EXPECT_EQ(ServerList("md5files.list", kKey1),
            (std::vector<std::string>{Line("Case.txt", "1"), Line("ok.txt", "ok")}));
}

// What the archive engine keeps beside an archive (its side file, an interrupted compaction's
// copy) is never published as a client file.
TEST_F(PublishTest, ArchiveLeftoversAreNotPublished) {
  WriteClient("ok.txt", "ok");
  WriteArchive("configs", {{"configs\\Game.ini", "level=1"}}, nullptr);
  // These names all start with that of a real archive in the same folder, whose entry must still
  // be published.
  for (const char* name : {"configs.fileTable", "configs.pck-defrag.pck", "configs.pck-defrag.pkx",
                           "configs.pck-defrag.swap.tmp"}) {
    WriteClient(name, "leftover");
  }
  Result r = Release(kKey1);
  ASSERT_EQ(r.code, 0) << r.err;
  // The order is part of the check: the loose file comes before the archive's entry.
  EXPECT_EQ(ServerList("md5files.list", kKey1),
            (std::vector<std::string>{Line("ok.txt", "ok"), Line("configs\\Game.ini", "level=1")}));
}

TEST_F(PublishTest, ReleaseRefusesBadArguments) {
  WriteClient("a.txt", "a");
  // Code 2 stands for a command line that is wrong in itself, code 1 for a well-formed one that
  // fails when carried out, such as a client folder that does not exist. The last two rows are a
  // misspelt command and no command at all.
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"release", Server(), "--client", Client()}, 2},                   // no key
      {{"release", Server(), "--client", Client(), "--key", "none"}, 2},  // no record
      {{"release", Server(), "--client", Client(), "--key", "12"}, 2},    // bad KEY
      // Level 4 with a tail shorter than the 280 bytes written.
      {{"release", Server(), "--client", Client(), "--key", "04AABBCCDD11223344000000001701FF"}, 2},
      {{"release", Server(), "--client", Client(), "--key", kKey1, "--bogus"}, 2},
      {{"release", Server(), "--client", Client(), "--key", kKey1, "--server", "ftp://x"}, 2},
      {{"release", Server(), "--client", Client(), "--key", kKey1, "--launcher", "x"}, 2},
      {{"release", Server(), "--client", dir_.Child("nowhere"), "--key", kKey1}, 1},
      {{"relase"}, 2},
      {{}, 2},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    // The check for empty is needed because back() on an empty vector is undefined, and one row
    // has no arguments.
    EXPECT_EQ(r.code, c.code) << (c.args.empty() ? "" : c.args.back()) << ": " << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_FALSE(fs::exists(Server("version.ini")));
  // Too many servers make a version document the launcher would ignore.
  std::vector<std::string> args = {"release", Server(), "--client", Client(), "--key", kKey1};
  // Each address has 35 characters and each name 6, so eight servers take 328. The keys
  // UpdateServerHost_N= and UpdateServerName_N= add 38 per server, 304 in all, which gives 632,
  // well past the 400 that the error must mention.
  for (int i = 0; i < 8; ++i) {
    args.push_back("--server");
    args.push_back("http://update-server-" + std::to_string(i) + ".example.org/=Name " +
                   std::to_string(i));
  }
  Result r = Run(args);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("400"), std::string::npos) << r.err;
}

TEST_F(PublishTest, ListCommandsRoundTripAndRefuseTheWrongKey) {
  // The input mixes line ends on purpose: LF after the first line, CRLF after the second and none
  // after the last. Decrypting must give LF after every line.
  testing_util::WriteFileAt(dir_.Child("list.txt"),
                            "data\\a.txt=00112233445566778899AABBCCDDEEFF\nпапка\\b*c=X\r\nlast=Y");
  Result r = Run({"list-encrypt", dir_.Child("list.txt"), dir_.Child("out.list"), "--key", kKey1});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines;
  ASSERT_TRUE(update::ReadListFile(dir_.Child("out.list"), lines, Key(kKey1)));
  EXPECT_EQ(lines, (std::vector<std::string>{"data\\a.txt=00112233445566778899AABBCCDDEEFF",
                                             "папка\\b*c=X", "last=Y"}));
  r = Run({"list-decrypt", dir_.Child("out.list"), "--key", kKey1});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "data\\a.txt=00112233445566778899AABBCCDDEEFF\nпапка\\b*c=X\nlast=Y\n");
  r = Run({"list-decrypt", dir_.Child("out.list"), "--key", kKey2});
  EXPECT_EQ(r.code, 1);
  // The wrong key must be noticed before anything is written, so that no garbled lines reach the
  // output.
  EXPECT_TRUE(r.out.empty());
  r = Run({"list-decrypt", dir_.Child("missing.list"), "--key", kKey1});
  EXPECT_EQ(r.code, 1);
  // The byte E9 followed by "=" is not valid UTF-8, so the text is refused. Code 1 marks bad
  // content, not a bad command line.
  testing_util::WriteFileAt(dir_.Child("latin1.txt"), "caf\xE9=X");
  EXPECT_EQ(Run({"list-encrypt", dir_.Child("latin1.txt"), dir_.Child("x.list")}).code, 1);
}

TEST_F(PublishTest, ProtectKeyAndTemplates) {
  Result r = Run({"protect-key", "--key", kKey2, "--password", "pw"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  pck::ProtectKeyRec rec;
  // The output ends with a newline that is not part of the value, so the last character is cut
  // off. The check for empty output above keeps size() - 1 from wrapping around.
  ASSERT_TRUE(update::DecodeProtectKey(r.out.substr(0, r.out.size() - 1), "pw", rec));
  EXPECT_EQ(rec, Key(kKey2));
  // The first byte, the Level, is 7 here, and the key is refused as a bad argument with code 2.
  EXPECT_EQ(Run({"protect-key", "--key", "07000000000000000000000000000000"}).code, 2);

  r = Run({"templates"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines = update::SplitListLines(r.out);
  EXPECT_EQ(lines.size(), 17u);
  // Each line holds an archive name, a tab and the path prefix it covers. That prefix is why a
  // loose surfaces\loose.txt is left out of a release in the test above.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "surfaces\tsurfaces\\"), lines.end());
}

TEST_F(PublishTest, LauncherIsPublishedWithItsSignature) {
  WriteClient("a.txt", "a");
  ASSERT_EQ(Run({"keygen", dir_.Child("sign.pem"), dir_.Child("sign.pub")}).code, 0);
  // A key is never overwritten.
  EXPECT_EQ(Run({"keygen", dir_.Child("sign.pem"), dir_.Child("other.pub")}).code, 1);
  testing_util::WriteFileAt(dir_.Child("small/launcher.exe"), std::string(999999, 'M'));
  Result r =
      Release(kKey1, {"--launcher-build", "4", "--launcher", dir_.Child("small/launcher.exe"),
                      "--sign-key", dir_.Child("sign.pem")});
  EXPECT_EQ(r.code, 1);  // the launcher refuses downloads under 1,000,000 bytes
  EXPECT_FALSE(fs::exists(Server("version.ini")));

  const std::string exe = pck_test::Incompressible(1000000);
  testing_util::WriteFileAt(dir_.Child("launcher.exe"), exe);
  r = Release(kKey1, {"--launcher-build", "4", "--launcher", dir_.Child("launcher.exe"),
                      "--sign-key", dir_.Child("sign.pem")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(VersionIni()["LauncherVer"], "4");
  EXPECT_EQ(testing_util::ReadFileAt(Server("launcher.exe")), exe);
  const std::string sig = testing_util::ReadFileAt(Server("launcher.exe.sig"));
  EXPECT_TRUE(SignatureVerifies(exe, sig, dir_.Child("sign.pub")));
  std::string tampered = exe;
  tampered[500] ^= 1;
  EXPECT_FALSE(SignatureVerifies(tampered, sig, dir_.Child("sign.pub")));
  // A later release without --launcher keeps the published build (signed, as the tree is).
  ASSERT_EQ(Release(kKey1, {"--sign-key", dir_.Child("sign.pem")}).code, 0);
  EXPECT_EQ(VersionIni()["LauncherVer"], "4");
  EXPECT_TRUE(SignatureVerifies(exe, testing_util::ReadFileAt(Server("launcher.exe.sig")),
                                dir_.Child("sign.pub")));
}

TEST_F(PublishTest, ServeAnswersFilesAnd404) {
  WriteClient("data\\a.txt", "served content");
  ASSERT_EQ(Release(kKey1).code, 0);
  // The guild icon endpoint answers f=3 with the content of klan/f3. No klan/f1 exists, hence the
  // 404 for f=1 below.
  testing_util::WriteFileAt(Server("klan/f3"), "7");
  testing_util::WriteFileAt(dir_.Child("secret.txt"), "outside the tree");
  fs::create_symlink(dir_.Child("secret.txt"), Server("link.txt"));

  const std::string log = dir_.Child("serve.log"), pid = dir_.Child("serve.pid");
  // The shell starts the server in the background and writes its id with $!, so the id file is
  // complete when std::system returns, though the server may not be listening yet.
  std::system((Quote(exe_) + " serve " + Quote(Server()) + " --port 0 >" + Quote(log) +
               " 2>&1 & echo $! >" + Quote(pid))
                  .c_str());
  // Held in an optional so that the server can be ended before the test is over; on an early
  // return the destructor does it.
  std::optional<KillAtEnd> stop_server(pid);
  // Port 0 lets the system choose a free port, so the real one has to be read from the address
  // that the server prints.
  int port = 0;
  // At most 200 waits of 50 ms, about 10 seconds, for the address to appear in the log.
  for (int i = 0; i < 200 && port == 0; ++i) {
    std::smatch m;
    // The match results point into this string, so it has to be a named variable that outlives the
    // use of m[1].
    const std::string text = fs::exists(log) ? testing_util::ReadFileAt(log) : "";
    if (std::regex_search(text, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) {
      port = std::stoi(m[1]);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ASSERT_NE(port, 0) << testing_util::ReadFileAt(log);

  httplib::Client client("127.0.0.1", port);
  // The rows mix good addresses with attempts to reach secret.txt through dots, percent-encoded
  // dots, a symbolic link and the f parameter. That file really exists beside the tree, so a 404
  // means a refusal and not just a missing file.
  struct Case {
    std::string path;
    int status;
  } cases[] = {
      {"/version.ini?rand=123", 200},
      {"/element/ZABhAHQAYQA=/YQAuAHQAeAB0AA==?rand=5", 200},
      {"/element/ZABhAHQAYQA%3D/YQAuAHQAeAB0AA%3D%3D", 200},  // percent-encoded the same
      {"/update2.list", 404},
      {"/element", 404},  // folders are not listed
      {"/../secret.txt", 404},
      {"/element/%2E%2E/%2E%2E/secret.txt", 404},
      {"/link.txt", 404},  // a link out of the tree
      {"/.publish-lock", 404},
      {"/klan/getfile.php?f=3&r=99", 200},  // the guild icon endpoint
      {"/klan/getfile.php?f=1&r=99", 404},
      {"/klan/getfile.php?f=../../secret.txt", 404},
      {"/klan/getfile.php", 404},
  };
  for (const Case& c : cases) {
    auto res = client.Get(c.path.c_str());
    // The result is empty when no answer came at all, and must be checked before it is
    // dereferenced.
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
  }
  auto res = client.Get("/version.ini");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, testing_util::ReadFileAt(Server("version.ini")));
  res = client.Get("/element/ZABhAHQAYQA=/YQAuAHQAeAB0AA==");
  ASSERT_TRUE(res);
  // The server sends the stored compressed copy byte for byte, so the body is compared with that
  // file; the line after it checks what the copy expands to.
  EXPECT_EQ(res->body, testing_util::ReadFileAt(Server("element/ZABhAHQAYQA=/YQAuAHQAeAB0AA==")));
  EXPECT_EQ(Copy("data\\a.txt"), "served content");
  res = client.Get("/klan/getfile.php?f=3&r=1");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "7");

  // Signals the server before the log is read; otherwise this would happen when the test ends.
  stop_server.reset();
  const std::string text = testing_util::ReadFileAt(log);
  // The log keeps the request's query string and the status, so these lines tie the log to
  // requests made above.
  EXPECT_NE(text.find("\"GET /version.ini?rand=123\" 200"), std::string::npos) << text;
  EXPECT_NE(text.find("\"GET /update2.list\" 404"), std::string::npos) << text;
}

// The tree needs no special server: a plain nginx root must find the encoded names that the
// publisher wrote.
TEST_F(PublishTest, NginxServesTheSameTree) {
  if (std::system("command -v nginx >/dev/null 2>&1") != 0) GTEST_SKIP() << "no nginx";
  // Names whose encoded forms hold "~" and "+".
  WriteClient("\xC3\xBF.txt", "y with diaeresis");
  WriteClient("d\\\xC3\xB8.txt", "o with stroke");
  ASSERT_EQ(Release(kKey1).code, 0);
  const std::string d = dir_.path();
  const std::string conf = dir_.Child("nginx.conf"), out = dir_.Child("ngx.out");
  const std::string pid = dir_.Child("nginx.shellpid");
  // Declared outside the loop so that the nginx that answers stays up until the end of the test.
  std::optional<KillAtEnd> stop_nginx;
  // Ports are tried until nginx binds one; it reports a taken port and exits.
  std::optional<httplib::Client> found;
  // Seeded from the clock so that test runs at the same time are unlikely to try the same ports.
  // The ports picked below lie between 20000 and 49999.
  std::minstd_rand pick(unsigned(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 10 && !found; ++attempt) {
    const int port = 20000 + int(pick() % 30000);
    // With daemon and master_process off there is a single foreground process, so the id from $!
    // is the one that serves and a kill ends it. The pid file, logs and temporary folders are
    // moved into the test's folder because the default places may not be writable.
    testing_util::WriteFileAt(conf,
                              "daemon off; master_process off; worker_processes 1;\n"
                              "pid " +
                                  d + "/nginx.pid; error_log " + d +
                                  "/nginx-error.log;\n"
                                  "events {}\nhttp { access_log off; client_body_temp_path " +
                                  d +
                                  "/ngx-body;\n"
                                  "proxy_temp_path " +
                                  d + "/ngx-proxy; fastcgi_temp_path " + d +
                                  "/ngx-fcgi;\n"
                                  "uwsgi_temp_path " +
                                  d + "/ngx-uwsgi; scgi_temp_path " + d +
                                  "/ngx-scgi;\n"
                                  "server { listen 127.0.0.1:" +
                                  std::to_string(port) + "; root " + Server() + "; } }\n");
    // Emptied before the start, so that an "emerg" left by the previous attempt is not taken for a
    // failure of this one.
    testing_util::WriteFileAt(out, "");
    std::system(("nginx -p " + Quote(d) + " -c " + Quote(conf) + " >" + Quote(out) +
                 " 2>&1 & echo $! >" + Quote(pid))
                    .c_str());
    stop_nginx.emplace(pid);
    for (int i = 0; i < 100; ++i) {
      httplib::Client probe("127.0.0.1", port);
      probe.set_connection_timeout(1);
      // Any HTTP answer will do, also an error status, as it shows that the port is being served.
      if (probe.Get("/")) {
        found.emplace("127.0.0.1", port);
        break;
      }
      // "emerg" is the level at which nginx logs errors that keep it from starting.
      if (testing_util::ReadFileAt(out).find("emerg") != std::string::npos) {
        // Also needed for the next attempt: by the time emplace destroys this guard, the file
        // holds the new process's id, and the new nginx would be killed.
        stop_nginx->Forget();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ASSERT_TRUE(found) << testing_util::ReadFileAt(out);
  httplib::Client& client = *found;
  client.set_read_timeout(10);
  auto res = client.Get("/version.ini");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, testing_util::ReadFileAt(Server("version.ini")));
  for (const std::string& name : {std::string("\xC3\xBF.txt"), std::string("d\\\xC3\xB8.txt")}) {
    std::string encoded = update::EncodePath(name);
    for (char& c : encoded) {
      if (c == '\\') c = '/';
    }
    res = client.Get(("/element/" + encoded + "?rand=1").c_str());
    ASSERT_TRUE(res) << encoded;
    EXPECT_EQ(res->status, 200) << encoded;
    EXPECT_EQ(res->body, testing_util::ReadFileAt(Server("element/" + encoded))) << encoded;
  }
  // These two checks make sure the sample names still produce the characters they were chosen for.
  // In the second, the encoded folder "d" takes four characters, so the backslash stands at index
  // 4 with the "+" right after it.
  EXPECT_EQ(update::EncodePath("\xC3\xBF.txt").front(), '~');
  EXPECT_EQ(update::EncodePath("d\\\xC3\xB8.txt").find("\\+"), 4u);
  res = client.Get("/update2.list");
  ASSERT_TRUE(res);
  // One release makes no update list, so this is a plain missing file.
  EXPECT_EQ(res->status, 404);
}

TEST_F(PublishTest, NewKeyMustRaiseTheLevel) {
  WriteClient("a.txt", "a");
  ASSERT_EQ(Release(kKey1).code, 0);
  WriteClient("a.txt", "changed");
  // Includes the staging folder, so a refused release that leaves staged files behind is noticed
  // too. a.txt was changed first, so there is something to publish.
  const std::map<std::string, std::string> before = TreeFiles(Server(), true);
  // Clients take up a new key of the same or a lower Level without converting their archives.
  for (const char* key : {"03443322118877665501000000000000",     // same Level, other keys
                          "02443322118877665500000000000000",     // lower Level
                          "00000000000000000000000000000000"}) {  // no protection
    SCOPED_TRACE(key);
    Result r = Release(key);
    EXPECT_EQ(r.code, 1);
    // The error must name the published Level, 3, and not the Level of the key that was refused.
    EXPECT_NE(r.err.find("Level 3"), std::string::npos) << r.err;
    EXPECT_EQ(ChangedPaths(TreeFiles(Server(), true), before), std::vector<std::string>{});
  }
  // The same key again, and then a higher Level, are fine.
  ASSERT_EQ(Release(kKey1).code, 0);
  Result r = Release(kKey2);
  ASSERT_EQ(r.code, 0) << r.err;
  // Releases 1, 2 and 3 are the three that succeeded; the refused ones used up no version number.
  EXPECT_EQ(VersionIni()["Version"], "3");
}

// A key-change release killed before each rename it makes: clients meanwhile find each file either
// as it was or as the new release has it, and running the release again gives exactly the tree of
// an uninterrupted run.
TEST_F(PublishTest, KeyChangeReleaseKilledAtAnyPointCanBeRunAgain) {
  const char* kill_lib = std::getenv("KILL_AT_RENAME_LIB");
  if (kill_lib == nullptr) GTEST_SKIP() << "KILL_AT_RENAME_LIB is not set";
  WriteClient("a.txt", "a1");
  WriteClient("data\\b.txt", "b1");
  WriteArchive("surfaces", {{"surfaces\\s.txt", "s1"}}, new pck::ProtectKeyRec(Key(kKey1)));
  // Three releases build up two older update lists, update2 and update3, which the key change has
  // to encipher again.
  ASSERT_EQ(Release(kKey1).code, 0);
  WriteClient("a.txt", "a2");
  ASSERT_EQ(Release(kKey1).code, 0);
  WriteClient("data\\b.txt", "b3");
  ASSERT_EQ(Release(kKey1).code, 0);
  // Update 4: a new key with changed, added and removed files.
  WriteClient("a.txt", "a4");
  WriteClient("c.txt", "c4");
  fs::remove(Client("element/data/b.txt"));
  WriteArchive("surfaces", {{"surfaces\\s.txt", "s4"}}, new pck::ProtectKeyRec(Key(kKey2)));

  // "before" is the state that every round starts from, "reference" the result of the same release
  // run without interruption.
  const std::string before = dir_.Child("before"), reference = dir_.Child("reference");
  fs::copy(Server(), before, fs::copy_options::recursive);
  fs::copy(Server(), reference, fs::copy_options::recursive);
  ASSERT_EQ(Run({"release", reference, "--client", Client(), "--key", kKey2}).code, 0);
  const std::map<std::string, std::string> old_files = TreeFiles(before);
  const std::map<std::string, std::string> new_files = TreeFiles(reference);
  // Checked for null because building a std::string from a null pointer is undefined.
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  asan += ":verify_asan_link_order=0";  // the preloaded library comes before a sanitizer's

  bool finished = false;
  int kills = 0;
  // k moves the kill one rename further in each round until the release gets through. The limit of
  // 100 keeps a release that never finishes from looping forever.
  for (int k = 1; k < 100 && !finished; ++k) {
    SCOPED_TRACE("killed before rename " + std::to_string(k));
    fs::remove_all(Server());
    fs::copy(before, Server(), fs::copy_options::recursive);
    // Started through env so that the preloaded library and its settings apply to this one run;
    // the repeat through Release below runs without them.
    Result r = testing_util::RunProgram(
        "env",
        {"LD_PRELOAD=" + std::string(kill_lib), "KILL_AT_RENAME=" + std::to_string(k),
         "ASAN_OPTIONS=" + asan, exe_, "release", Server(), "--client", Client(), "--key", kKey2},
        dir_.path());
    finished = r.code == 0;  // fewer renames than k
    if (!finished) {
      // Death by a signal is reported as 128 plus its number, 137 for SIGKILL. Any other code
      // means the release failed by itself and was not killed.
      ASSERT_EQ(r.code, 128 + SIGKILL) << r.err;
      ++kills;
      const std::map<std::string, std::string> seen = TreeFiles(Server());
      // version.ini is the switch: once clients can see the new one, all other files must already
      // be the new ones. This requires it to be moved last.
      if (seen.at("version.ini") == new_files.at("version.ini")) {
        EXPECT_EQ(ChangedPaths(seen, new_files), std::vector<std::string>{});
      } else {
        EXPECT_EQ(seen.at("version.ini"), old_files.at("version.ini"));
        // Before the switch old and new files may stand side by side, such as a new copy that no
        // visible list names yet, but none may hold content from neither release.
        for (const auto& [path, content] : seen) {
          auto was = old_files.find(path), will = new_files.find(path);
          EXPECT_TRUE((was != old_files.end() && was->second == content) ||
                      (will != new_files.end() && will->second == content))
              << path;
        }
      }
      r = Release(kKey2);
      ASSERT_EQ(r.code, 0) << r.err;
    }
    // Also checked in the last round, where the release ran through without a kill.
    EXPECT_EQ(ChangedPaths(TreeFiles(Server()), new_files), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(Server(".publish-staging")));
  }
  // Fails if the loop ended at its limit instead of with a complete release.
  EXPECT_TRUE(finished);
  // Four lists and version.ini staged, then moved with three copies: a kill before each.
  EXPECT_GE(kills, 13);

  // Without a staging folder to finish from, older lists that read with the new key already are
  // recognised as re-enciphered.
  fs::remove_all(Server());
  fs::copy(before, Server(), fs::copy_options::recursive);
  // The list is read with the old key before it is written back with the new one, as arguments are
  // evaluated before the call. The tree is then mixed: update2 reads with key 2, while version.ini
  // and the other lists are still at key 1.
  update::WriteListFile(Server("update2.list"), ServerList("update2.list", kKey1), Key(kKey2));
  Result r = Release(kKey2);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ChangedPaths(TreeFiles(Server()), new_files), std::vector<std::string>{});
}

TEST_F(PublishTest, LaunchersArePublishedUnderTheirOwnNames) {
  WriteClient("a.txt", "a");
  ASSERT_EQ(Run({"keygen", dir_.Child("sign.pem"), dir_.Child("sign.pub")}).code, 0);
  // The endings make the two launchers differ, so a swapped file or signature would show, and both
  // are above the minimum size of 1,000,000 bytes.
  const std::string win_exe = pck_test::Incompressible(1000000) + "win_exe";
  const std::string lin_exe = pck_test::Incompressible(1000001) + "lin_exe";
  testing_util::WriteFileAt(dir_.Child("win/launcher.exe"), win_exe);
  testing_util::WriteFileAt(dir_.Child("lin/launcher"), lin_exe);
  testing_util::WriteFileAt(dir_.Child("lin2/launcher"), lin_exe);
  testing_util::WriteFileAt(dir_.Child("Launcher.exe"), win_exe);
  testing_util::WriteFileAt(dir_.Child("game.exe"), win_exe);
  // Adds a valid build number and signing key, so a refusal below is due to the launcher arguments
  // alone.
  auto with = [&](std::vector<std::string> launcher_args) {
    std::vector<std::string> args = {"--launcher-build", "7", "--sign-key", dir_.Child("sign.pem")};
    args.insert(args.end(), launcher_args.begin(), launcher_args.end());
    return args;
  };
  // In turn: two files of the same name, an unknown name, a name wrong in letter case, a good file
  // with a bad second one, an unknown name repeated through --launcher-name, and one
  // --launcher-name for two files.
  const std::vector<std::string> refused[] = {
      {"--launcher", dir_.Child("lin/launcher"), "--launcher", dir_.Child("lin2/launcher")},
      {"--launcher", dir_.Child("game.exe")},
      {"--launcher", dir_.Child("Launcher.exe")},
      {"--launcher", dir_.Child("win/launcher.exe"), "--launcher", dir_.Child("game.exe")},
      {"--launcher", dir_.Child("game.exe"), "--launcher-name", "game.exe"},
      {"--launcher", dir_.Child("win/launcher.exe"), "--launcher", dir_.Child("lin/launcher"),
       "--launcher-name", "launcher"},
  };
  for (const std::vector<std::string>& args : refused) {
    // Every row has at least two elements, the second being the first launcher's path.
    SCOPED_TRACE(args[1]);
    Result r = Release(kKey1, with(args));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("launcher"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Server("version.ini")));
  }

  // One build for both platforms, each file under its own name with its own signature.
  Result r = Release(kKey1, with({"--launcher", dir_.Child("win/launcher.exe"), "--launcher",
                                  dir_.Child("lin/launcher")}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(VersionIni()["LauncherVer"], "7");
  EXPECT_EQ(testing_util::ReadFileAt(Server("launcher.exe")), win_exe);
  EXPECT_EQ(testing_util::ReadFileAt(Server("launcher")), lin_exe);
  EXPECT_TRUE(SignatureVerifies(win_exe, testing_util::ReadFileAt(Server("launcher.exe.sig")),
                                dir_.Child("sign.pub")));
  EXPECT_TRUE(SignatureVerifies(lin_exe, testing_util::ReadFileAt(Server("launcher.sig")),
                                dir_.Child("sign.pub")));

  // A later build for one platform: the other platform's file stays, with a warning.
  const std::string lin_exe8 = lin_exe + " build 8";
  testing_util::WriteFileAt(dir_.Child("lin/launcher"), lin_exe8);
  r = Release(kKey1, {"--launcher-build", "8", "--sign-key", dir_.Child("sign.pem"), "--launcher",
                      dir_.Child("lin/launcher")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(VersionIni()["LauncherVer"], "8");
  EXPECT_EQ(testing_util::ReadFileAt(Server("launcher")), lin_exe8);
  EXPECT_TRUE(SignatureVerifies(lin_exe8, testing_util::ReadFileAt(Server("launcher.sig")),
                                dir_.Child("sign.pub")));
  EXPECT_EQ(testing_util::ReadFileAt(Server("launcher.exe")), win_exe);
  // The release succeeds, but the error output must name the launcher that was left at the older
  // build.
  EXPECT_NE(r.err.find("launcher.exe"), std::string::npos) << r.err;
}

// The launcher enciphers with its ProtectPassword setting converted to code page 936; a release
// made with the same non-ASCII password must update its clients.
TEST_F(PublishTest, NonAsciiPasswordIsTheLaunchersPassword) {
  const char* cli = std::getenv("LAUNCHER_CLI");
  if (cli == nullptr) GTEST_SKIP() << "LAUNCHER_CLI is not set";
  if (!testing_util::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  const std::string password = "пароль密码";
  // Both folders are created before nginx starts; the first release fills the server tree later,
  // while nginx is already running on it.
  fs::create_directories(Server());
  fs::create_directories(dir_.Child("nginx"));
  testing_util::NginxServer nginx(Server(), dir_.Child("nginx"));
  ASSERT_TRUE(nginx.running());

  WriteClient("a.txt", "first");
  Result r = Release(kKey1, {"--password", password, "--server", nginx.BaseUrl() + "=Local"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Copied after the first release and before a.txt changes, so the player has version 1 and needs
  // exactly the second release.
  fs::copy(Client(), dir_.Child("player"), fs::copy_options::recursive);
  testing_util::WriteFileAt(dir_.Child("player/launcher.ini"),
                            "[Options]\r\nVersion=1\r\nProtectPassword=" + password +
                                "\r\nGuildIconUrl=" + nginx.BaseUrl() +
                                "\r\n[UpdateServers]\r\nServerCount=1\r\nUpdateServerHost_1=" +
                                nginx.BaseUrl() + "\r\nUpdateServerName_1=Local\r\n");
  WriteClient("a.txt", "second");
  // The password is given again because the release has to read the key that the previous one
  // stored with it.
  r = Release(kKey1, {"--password", password});
  ASSERT_EQ(r.code, 0) << r.err;
  pck::ProtectKeyRec rec;
  // Checks from the launcher's side: the program was given the password in UTF-8, yet the stored
  // key must open with its code page 936 bytes.
  EXPECT_TRUE(
      update::DecodeProtectKey(VersionIni()["ProtectKey"], platform::Utf8ToCp936(password), rec));
  EXPECT_EQ(rec, Key(kKey1));

  r = testing_util::RunProgram(cli, {"--root", dir_.Child("player"), "update", "--yes"},
                               dir_.path());
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // Shows that the real launcher could read the key and the lists and fetch the changed file with
  // the password from its own settings.
  EXPECT_EQ(testing_util::ReadFileAt(dir_.Child("player/element/a.txt")), "second");

  // A character code page 936 lacks would reach the launcher as "?": refused, nothing published.
  const std::string ini = testing_util::ReadFileAt(Server("version.ini"));
  // The first password ends in an emoji, which code page 936 lacks; the second is not valid UTF-8,
  // as it stops in the middle of a sequence. Both release and protect-key must refuse them with
  // code 2.
  for (const std::string& bad : {std::string("пароль\xF0\x9F\x99\x82"), std::string("caf\xE9")}) {
    r = Release(kKey1, {"--password", bad});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--password"), std::string::npos) << r.err;
    r = Run({"protect-key", "--key", kKey1, "--password", bad});
    EXPECT_EQ(r.code, 2);
  }
  EXPECT_EQ(testing_util::ReadFileAt(Server("version.ini")), ini);
}

}  // namespace
