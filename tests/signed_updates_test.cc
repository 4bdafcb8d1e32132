// End to end: launcher-publish signs the update documents (release, resign, a new key announced)
// and launcher-cli, against the tree served by nginx, installs only what the signed documents
// bind; every forgery is refused with its message and leaves the player's client as it was.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "testing/nginx_server.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "update/list_file.h"
#include "update/sha256.h"
#include "update/signed_document.h"
#include "update/signed_updates.h"

namespace {

namespace fs = std::filesystem;
using testing_util::ReadFileAt;
using testing_util::WriteFileAt;
using Result = testing_util::ProgramResult;

// Release() passes this same value as --key on every call, so successive releases into one tree
// differ in content and options, not in this argument.
constexpr const char* kKey = "01000000000000000000000000000000";

// Cuts line ends from the end only. old_pub_ is embedded in a launcher.ini line that adds its own
// CRLF, and a newline kept from the key file would split that line in two.
std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The Ed25519 signature of `data` with a PEM private key file written by keygen.
std::string SignWithPem(const std::string& data, const std::string& pem) {
  // A file that cannot be opened or parsed leaves `key` null. `ok` then stops at its first
  // operand, and the caller gets an empty string instead of a signature.
  FILE* in = fopen(pem.c_str(), "rb");
  EVP_PKEY* key = in ? PEM_read_PrivateKey(in, nullptr, nullptr, nullptr) : nullptr;
  if (in) fclose(in);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // EVP_DigestSign takes `size` as the room in the buffer and writes back the length used. An
  // Ed25519 signature is 64 bytes, so the string already has its final size.
  size_t size = 64;
  std::string sig(size, '\0');
  // Ed25519 is used with a null digest and signs in one call: OpenSSL offers no piecewise update
  // for it, so the whole message is handed to EVP_DigestSign.
  const bool ok =
      key && ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &size,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  // Both free functions accept null, so this cleanup serves the failure paths as well.
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok ? sig : std::string();
}

// Gives each test its own temporary directory with two key pairs, old and new. Release() publishes
// the files under pub into srv by running the publisher as a child process, and the checks read
// srv back from disk, so they judge what was written and not what the program says.
class SignedPublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("LAUNCHER_PUBLISH");
    if (exe == nullptr) GTEST_SKIP() << "LAUNCHER_PUBLISH is not set";
    publish_ = exe;
    // keygen takes the private file first, then the public one. The .pem files go to --sign-key
    // and SignWithPem; the .pub text, trimmed, is what the checks and launcher.ini use.
    ASSERT_EQ(Publish({"keygen", Path("old.pem"), Path("old.pub")}).code, 0);
    ASSERT_EQ(Publish({"keygen", Path("new.pem"), Path("new.pub")}).code, 0);
    old_pub_ = OneLine(ReadFileAt(Path("old.pub")));
    new_pub_ = OneLine(ReadFileAt(Path("new.pub")));
  }

  std::string Path(const std::string& rel) const { return dir_.path() + "/" + rel; }

  Result Publish(const std::vector<std::string>& args) {
    return testing_util::RunProgram(publish_, args, dir_.path());
  }
  // `extra` goes after the fixed arguments, so a test names only its signing or server options.
  // With none, the release is unsigned.
  Result Release(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"release",   Path("srv"), "--client",
                                     Path("pub"), "--key",     kKey};
    args.insert(args.end(), extra.begin(), extra.end());
    return Publish(args);
  }

  std::vector<std::string> DocumentLines() {
    return update::SplitListLines(ReadFileAt(Path("srv/version.ini")));
  }
  std::string Value(const char* name) {
    return update::DocumentValue(DocumentLines(), name).value_or("<none>");
  }
  // Days from now until the document's Expires (rounded).
  int64_t ExpiresInDays() {
    // Adding 43200, half a day, before the division rounds to the nearest day. If 5 seconds pass
    // after a 30-day release, 2591995 seconds remain: plain division gives 29, while (2591995 +
    // 43200) / 86400 gives 30. An unreadable date fails the test and returns -1.
    std::optional<int64_t> t = update::ParseUtcTime(Value(update::kExpiresKey));
    EXPECT_TRUE(t) << Value(update::kExpiresKey);
    return t ? (*t - platform::UnixTimeNow() + 43200) / 86400 : -1;
  }

  // The tree's signed documents hold together: version.ini.sig verifies with each of `keys`,
  // ListsHash is the index's hash, the index holds every list's hash.
  void ExpectSignedTree(int version, const std::vector<std::string>& keys) {
    const std::string doc = ReadFileAt(Path("srv/version.ini"));
    const std::string sig = ReadFileAt(Path("srv/version.ini.sig"));
    // Signatures lie end to end, 64 bytes each, so two keys make 128. The size check also catches
    // an extra signature by a key not in `keys`, which the loop below would not notice.
    EXPECT_EQ(sig.size(), 64 * keys.size());
    for (const std::string& key : keys) {
      // Keys are passed one at a time, so every key in `keys` has to verify by itself.
      EXPECT_TRUE(update::VerifyAnySignature(doc, sig, {key})) << key;
    }
    const std::string index_text = ReadFileAt(Path("srv/lists.sha256"));
    EXPECT_EQ(Value(update::kListsHashKey), update::Sha256Hex(index_text));
    std::string error;
    std::optional<update::ListIndex> index = update::ParseListIndex(index_text, error);
    ASSERT_TRUE(index) << error;
    // The count equals the version because release 1 has only md5files.list and each later release
    // adds one update list: at version 3 these are md5files.list, update2.list and update3.list.
    EXPECT_EQ(index->size(), static_cast<size_t>(version));  // md5files.list, update2..N
    for (const auto& [name, hash] : *index) {
      EXPECT_EQ(update::Sha256Hex(ReadFileAt(Path("srv/" + name))), hash) << name;
    }
  }

  // Root of everything a test writes: keys, pub, srv and the players' clients. Path() places each
  // name below it.
  testing_util::TempDir dir_;
  std::string publish_, old_pub_, new_pub_;
};

TEST_F(SignedPublishTest, ReleaseAndResignSignTheDocumentsAndBindEveryList) {
  WriteFileAt(Path("pub/element/a.txt"), "one");
  Result r = Release({"--sign-key", Path("old.pem")});
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectSignedTree(1, {old_pub_});
  // No --expires-days was given, so this pins the default of 30 days.
  EXPECT_EQ(ExpiresInDays(), 30);

  WriteFileAt(Path("pub/element/a.txt"), "two");
  ASSERT_EQ(Release({"--sign-key", Path("old.pem"), "--expires-days", "3"}).code, 0);
  ExpectSignedTree(2, {old_pub_});
  EXPECT_EQ(ExpiresInDays(), 3);

  // resign renews expiry and signature (here with both keys, announcing the new one) and keeps
  // every other line.
  const std::string before = ReadFileAt(Path("srv/version.ini"));
  r = Publish({"resign", Path("srv"), "--sign-key", Path("old.pem"), "--sign-key", Path("new.pem"),
               "--expires-days", "9", "--next-sign-key", Path("new.pub")});
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectSignedTree(2, {old_pub_, new_pub_});
  EXPECT_EQ(ExpiresInDays(), 9);
  EXPECT_EQ(Value(update::kNextSignKeyKey), new_pub_);
  // The two documents differ in Expires (3 days against 9) and in the added next-key line. Equal
  // digests therefore also show that DocumentDigest leaves both out, while the release itself is
  // unchanged.
  EXPECT_EQ(update::DocumentDigest(DocumentLines()),
            update::DocumentDigest(update::SplitListLines(before)));

  // The announcement stays with later releases until withdrawn.
  WriteFileAt(Path("pub/element/a.txt"), "three");
  // Signed by the new key alone and without --next-sign-key, so the value checked below can only
  // come from the document already in srv.
  ASSERT_EQ(Release({"--sign-key", Path("new.pem")}).code, 0);
  ExpectSignedTree(3, {new_pub_});
  EXPECT_EQ(Value(update::kNextSignKeyKey), new_pub_);
  ASSERT_EQ(
      Publish({"resign", Path("srv"), "--sign-key", Path("new.pem"), "--next-sign-key", "none"})
          .code,
      0);
  EXPECT_EQ(Value(update::kNextSignKeyKey), "<none>");

  // An unsigned release leaves no signature that would not match.
  WriteFileAt(Path("pub/element/a.txt"), "four");
  ASSERT_EQ(Release().code, 0);
  EXPECT_FALSE(fs::exists(Path("srv/version.ini.sig")));
  EXPECT_FALSE(fs::exists(Path("srv/lists.sha256")));
  EXPECT_EQ(Value(update::kExpiresKey), "<none>");
}

TEST_F(SignedPublishTest, BadSigningArgumentsAreRefused) {
  WriteFileAt(Path("pub/element/a.txt"), "one");
  WriteFileAt(Path("not-a-key"), "hello\n");
  struct Case {
    std::vector<std::string> args;
    // Expected exit code: 2 when the options themselves are wrong or do not go together, 1 when
    // they parse but the key file they name cannot be used.
    int code;
  } cases[] = {
      {{"--expires-days", "5"}, 2},                                 // without --sign-key
      {{"--next-sign-key", Path("new.pub")}, 2},                    // without --sign-key
      {{"--sign-key", Path("old.pem"), "--expires-days", "0"}, 2},  // out of range
      {{"--sign-key", Path("old.pem"), "--expires-days", "x"}, 2},
      {{"--sign-key", Path("old.pub")}, 1},  // not a private key
      {{"--sign-key", Path("old.pem"), "--next-sign-key", Path("not-a-key")}, 1},
  };
  // Nothing has been released yet, so version.ini must still be absent after each refusal. That
  // shows the arguments are checked before the document is written, and it keeps the cases
  // independent of each other.
  for (const Case& c : cases) {
    Result r = Release(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.back() << ": " << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(fs::exists(Path("srv/version.ini")));
  }
  EXPECT_EQ(Publish({"resign", Path("srv"), "--sign-key", Path("old.pem")}).code, 1);  // no tree
  // An unsigned release gives resign a tree to work on, so the next call fails for its missing
  // --sign-key (2) and not for a missing tree (1) as above.
  ASSERT_EQ(Release().code, 0);
  EXPECT_EQ(Publish({"resign", Path("srv")}).code, 2);
  // The signed lines must fit the launcher's 400-character limit too.
  std::vector<std::string> servers;
  // Four servers leave the unsigned document within the limit but close enough that the lines
  // added by signing exceed it; ListsHash alone carries 64 hex digits.
  for (int i = 0; i < 4; ++i) {
    servers.push_back("--server");
    servers.push_back("http://mirror-" + std::to_string(i) + ".example.org/=Mirror");
  }
  ASSERT_EQ(Release(servers).code, 0);  // unsigned, it fits
  Result r = Publish({"resign", Path("srv"), "--sign-key", Path("old.pem")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("400"), std::string::npos) << r.err;
  // The refused resign must not leave a signature beside the unsigned version.ini.
  EXPECT_FALSE(fs::exists(Path("srv/version.ini.sig")));
}

// The launcher against the published tree.
class SignedUpdatesTest : public SignedPublishTest {
 protected:
  void SetUp() override {
    SignedPublishTest::SetUp();
    // GTEST_SKIP returns only from the function it is in. Without this check, a skip in the base
    // SetUp would be followed by starting nginx for a test that will not run.
    if (IsSkipped()) return;
    const char* cli = std::getenv("LAUNCHER_CLI");
    if (cli == nullptr) GTEST_SKIP() << "LAUNCHER_CLI is not set";
    if (!testing_util::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    cli_ = cli;
    // The served directory has to exist before nginx starts. It is still empty then; Next() fills
    // it while the server runs.
    fs::create_directories(Path("srv"));
    fs::create_directories(Path("nginx"));
    nginx_ = std::make_unique<testing_util::NginxServer>(Path("srv"), Path("nginx"));
    ASSERT_TRUE(nginx_->running());
  }
  // Drops the server while dir_, which holds its tree, still exists. On a skipped test the pointer
  // is null and reset does nothing.
  void TearDown() override { nginx_.reset(); }

  // Each call is a separate launcher process, so whatever carries over from one update to the next
  // lives in the player's directory.
  Result Update(const std::string& player) {
    return testing_util::RunProgram(cli_, {"--root", Path(player), "update", "--yes"}, dir_.path());
  }

  // A player's client at update 1 trusting the old key, with `options` in Options.
  void MakePlayer(const std::string& player, const std::string& options = "") {
    // Clears an earlier client of the same name, so "fresh" starts every case at update 1 with
    // nothing remembered from the case before.
    fs::remove_all(Path(player));
    WriteFileAt(Path(player + "/element/a.txt"), "one");
    // `options` is placed before the [UpdateServers] header so that it falls under [Options]. It
    // must end with its own CRLF, as "RequireSignedUpdates=0\r\n" does, or the header would be
    // glued to the last option.
    WriteFileAt(Path(player + "/launcher.ini"),
                "[Options]\r\nVersion=1\r\nGuildIconUrl=" + nginx_->BaseUrl() +
                    "\r\nLauncherPublicKey=" + old_pub_ + "\r\n" + options +
                    "[UpdateServers]\r\nServerCount=1\r\nUpdateServerHost_1=" + nginx_->BaseUrl() +
                    "\r\nUpdateServerName_1=Local\r\n");
  }

  // Publishes a.txt = `content` as the next release.
  void Next(const std::string& content, std::vector<std::string> extra) {
    // The changed file is what makes the next release differ. `extra` is taken by value, so a
    // caller's list such as `sign` can be used again without piling up --server arguments. A
    // failed ASSERT here ends Next() alone, not the calling test.
    WriteFileAt(Path("pub/element/a.txt"), content);
    extra.insert(extra.end(), {"--server", nginx_->BaseUrl() + "=Local"});
    Result r = Release(extra);
    ASSERT_EQ(r.code, 0) << r.err;
  }

  std::string cli_;
  std::unique_ptr<testing_util::NginxServer> nginx_;
};

TEST_F(SignedUpdatesTest, ForgeriesAreRefusedAndChangeNothing) {
  const std::vector<std::string> sign = {"--sign-key", Path("old.pem")};
  Next("one", sign);
  Next("two", sign);
  // Release 2's files are saved before release 3 replaces its documents. They are genuine, so
  // putting them back tests the list hash and the rollback check, not the signature.
  const std::string update2_list = ReadFileAt(Path("srv/update2.list"));
  const std::map<std::string, std::string> release2 = {
      {"version.ini", ReadFileAt(Path("srv/version.ini"))},
      {"version.ini.sig", ReadFileAt(Path("srv/version.ini.sig"))},
      {"lists.sha256", ReadFileAt(Path("srv/lists.sha256"))}};
  Next("three", sign);

  // A signed release updates a client.
  MakePlayer("player");
  Result r = Update("player");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFileAt(Path("player/element/a.txt")), "three");

  const std::string tree_dir = Path("srv");
  struct Case {
    const char* what;
    std::function<void()> forge;
    const char* says;
    const char* player;  // a player at update 1, or "player" (at update 3)
  };
  // Signs an expired document with the genuine key, so the date is the only thing wrong. It is
  // signed here because the publisher refuses --expires-days 0. "Expires=" has 8 characters and a
  // timestamp 20, so the replacement keeps the document's length.
  auto resign_past = [&] {
    std::string doc = ReadFileAt(Path("srv/version.ini"));
    const size_t at = doc.find("Expires=") + 8;
    doc.replace(at, 20, "2020-01-01T00:00:00Z");
    WriteFileAt(Path("srv/version.ini"), doc);
    WriteFileAt(Path("srv/version.ini.sig"), SignWithPem(doc, Path("old.pem")));
  };
  const Case cases[] = {
      {"one byte of version.ini changed",
       [&] {
         std::string doc = ReadFileAt(Path("srv/version.ini"));
         // "Version=" has 8 characters, so this hits the digit: the document now claims release 4
         // under a signature made for release 3.
         doc[doc.find("Version=3") + 8] = '4';
         WriteFileAt(Path("srv/version.ini"), doc);
       },
       update::kBadSignatureMsg, "fresh"},
      {"signature missing", [&] { fs::remove(Path("srv/version.ini.sig")); },
       update::kBadSignatureMsg, "fresh"},
      {"list tampered",
       [&] {
         std::string list = ReadFileAt(Path("srv/update3.list"));
         // Flips the lowest bit of the middle byte. The file keeps its size, so a length check
         // would not reveal the change.
         list[list.size() / 2] ^= 1;
         WriteFileAt(Path("srv/update3.list"), list);
       },
       update::kListMismatchText, "fresh"},
      {"list swapped for an older one",
       [&] { WriteFileAt(Path("srv/update3.list"), update2_list); }, update::kListMismatchText,
       "fresh"},
      {"expired document", resign_past, update::kExpiredDocumentMsg, "fresh"},
      {"older signed document replayed",
       [&] {
         for (const auto& [name, content] : release2) WriteFileAt(Path("srv/" + name), content);
       },
       update::kRollbackDocumentMsg, "player"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Keeps a copy of the genuine tree at release 3, from which it is restored after the case.
    fs::remove_all(Path("saved"));
    fs::copy(tree_dir, Path("saved"), fs::copy_options::recursive);
    c.forge();
    const std::string player = c.player;
    if (player == "fresh") MakePlayer("fresh");
    const std::string ini = ReadFileAt(Path(player + "/launcher.ini"));
    const std::string a = ReadFileAt(Path(player + "/element/a.txt"));
    // The access log grows over the whole test; this offset limits the count below to the requests
    // of this one run.
    const size_t log_before = nginx_->AccessLog().size();
    r = Update(player);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out << r.err;
    EXPECT_EQ(ReadFileAt(Path(player + "/element/a.txt")), a);
    // The three documents are intact in the list cases, so the refusal comes later than in the
    // others, and only those others must leave launcher.ini byte for byte the same. The conversion
    // to std::string compares text, not pointers.
    if (std::string(c.says) != update::kListMismatchText) {
      EXPECT_EQ(ReadFileAt(Path(player + "/launcher.ini")), ini);
    } else {
      // --yes retries a transfer three times, a mismatch as any other failure.
      const std::string log = nginx_->AccessLog().substr(log_before);
      size_t fetches = 0;
      for (size_t at = log.find("/update3.list"); at != std::string::npos;
           at = log.find("/update3.list", at + 1)) {
        ++fetches;
      }
      // One first attempt and three retries make 4.
      EXPECT_EQ(fetches, 4u) << log;
    }
    EXPECT_NE(ReadFileAt(Path(player + "/launcher.ini"))
                  .find("Version=" + std::string(player == "fresh" ? "1" : "3")),
              std::string::npos);
    // The forged tree goes first, because fs::copy without an overwrite option reports an error on
    // files that already exist.
    fs::remove_all(tree_dir);
    fs::copy(Path("saved"), tree_dir, fs::copy_options::recursive);
  }

  // A renewed signature over the same release is the same document: nothing to do.
  ASSERT_EQ(
      Publish({"resign", Path("srv"), "--sign-key", Path("old.pem"), "--expires-days", "2"}).code,
      0);
  // The refused replay left "player" at update 3 and the loop restored release 3, so only the
  // expiry and the signature are new to it.
  r = Update("player");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Обновление не требуется."), std::string::npos) << r.out;
}

TEST_F(SignedUpdatesTest, UnsignedTreeWorksWhenSignaturesAreNotRequired) {
  Next("one", {});
  Next("two", {});
  // No RequireSignedUpdates line is written here, so this client shows the default: signatures are
  // required. "relaxed" below meets the same tree and differs by that option alone.
  MakePlayer("required");
  Result r = Update("required");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find(update::kBadSignatureMsg), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileAt(Path("required/element/a.txt")), "one");

  MakePlayer("relaxed", "RequireSignedUpdates=0\r\n");
  r = Update("relaxed");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFileAt(Path("relaxed/element/a.txt")), "two");
}

TEST_F(SignedUpdatesTest, KeyRotationAcrossTwoReleases) {
  Next("one", {"--sign-key", Path("old.pem")});
  MakePlayer("player");
  // Release 2 is signed by both keys and announces the new one; release 3 by the new key alone.
  Next("two", {"--sign-key", Path("old.pem"), "--sign-key", Path("new.pem"), "--next-sign-key",
               Path("new.pub")});
  Result r = Update("player");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The new key is stored during an update that the old key vouched for; release 3 depends on this
  // line.
  EXPECT_NE(ReadFileAt(Path("player/launcher.ini")).find("TrustedSigningKeys=" + new_pub_),
            std::string::npos);
  Next("three", {"--sign-key", Path("new.pem"), "--next-sign-key", "none"});
  r = Update("player");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFileAt(Path("player/element/a.txt")), "three");
  // A player that never saw the announcement does not take the new key's word.
  MakePlayer("absent");
  r = Update("absent");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find(update::kBadSignatureMsg), std::string::npos) << r.out;
}

}  // namespace
