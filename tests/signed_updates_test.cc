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
#include "update/signed_release.h"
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

  // signed.ini of the tree: its signed part and signatures, and its fields.
  update::SignedParts ReleaseParts() {
    std::string error;
    std::optional<update::SignedParts> parts =
        update::SplitSignedRelease(ReadFileAt(Path("srv/signed.ini")), error);
    EXPECT_TRUE(parts) << error;
    return parts.value_or(update::SignedParts{});
  }
  update::SignedRelease Signed() {
    std::string error;
    std::optional<update::SignedRelease> release =
        update::ParseSignedRelease(ReleaseParts().content, error);
    EXPECT_TRUE(release) << error;
    return release.value_or(update::SignedRelease{});
  }
  std::vector<std::string> DocumentLines() {
    return update::SplitListLines(ReadFileAt(Path("srv/version.ini")));
  }
  std::string Value(const char* name) {
    return update::DocumentValue(DocumentLines(), name).value_or("<none>");
  }
  // Days from now until signed.ini's expiry (rounded).
  int64_t ExpiresInDays() { return (Signed().expires - platform::UnixTimeNow() + 43200) / 86400; }

  // The tree's signed documents hold together: signed.ini is signed by each of `keys` and binds
  // version.ini, the index and every published launcher file; the index holds every list's hash;
  // version.ini holds no line of the signing.
  void ExpectSignedTree(int version, const std::vector<std::string>& keys) {
    const update::SignedParts parts = ReleaseParts();
    EXPECT_EQ(parts.signatures.size(), 64 * keys.size());
    for (const std::string& key : keys) {
      EXPECT_TRUE(update::VerifyAnySignature(parts.content, parts.signatures, {key})) << key;
    }
    const update::SignedRelease release = Signed();
    EXPECT_EQ(release.version_hash, update::Sha256Hex(ReadFileAt(Path("srv/version.ini"))));
    EXPECT_FALSE(update::ClaimsSignature(DocumentLines()));
    EXPECT_FALSE(fs::exists(Path("srv/version.ini.sig")));
    const std::string index_text = ReadFileAt(Path("srv/lists.sha256"));
    EXPECT_EQ(release.lists_hash, update::Sha256Hex(index_text));
    std::string error;
    std::optional<update::ListIndex> index = update::ParseListIndex(index_text, error);
    ASSERT_TRUE(index) << error;
    EXPECT_EQ(index->size(), static_cast<size_t>(version));  // md5files.list, update2..N
    for (const auto& [name, hash] : *index) {
      EXPECT_EQ(update::Sha256Hex(ReadFileAt(Path("srv/" + name))), hash) << name;
    }
    for (const char* name : {"launcher.exe", "launcher"}) {
      if (!fs::exists(Path(std::string("srv/") + name))) {
        EXPECT_EQ(release.launchers.count(name), 0u) << name;
        continue;
      }
      const std::string data = ReadFileAt(Path(std::string("srv/") + name));
      ASSERT_EQ(release.launchers.count(name), 1u) << name;
      EXPECT_EQ(release.launchers.at(name).sha256, update::Sha256Hex(data));
      const std::string sig = ReadFileAt(Path(std::string("srv/") + name + ".sig"));
      EXPECT_EQ(sig.size(), 64 * keys.size()) << name;
      for (const std::string& key : keys) {
        EXPECT_TRUE(update::VerifyAnySignature(data, sig, {key})) << name << " " << key;
      }
    }
  }

  // signed.ini with `change` applied to its signed part, signed again with `pem`.
  void ResignReleaseWith(const std::string& pem, const std::function<void(std::string&)>& change) {
    std::string content = ReleaseParts().content;
    change(content);
    WriteFileAt(Path("srv/signed.ini"),
                update::AppendSignatures(content, SignWithPem(content, Path(pem))));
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
  EXPECT_EQ(ExpiresInDays(), 30);

  WriteFileAt(Path("pub/element/a.txt"), "two");
  ASSERT_EQ(Release({"--sign-key", Path("old.pem"), "--expires-days", "3"}).code, 0);
  ExpectSignedTree(2, {old_pub_});
  EXPECT_EQ(ExpiresInDays(), 3);

  // resign renews expiry and signature (here with both keys, announcing the new one) and keeps
  // version.ini as it was.
  const std::string before = ReadFileAt(Path("srv/version.ini"));
  r = Publish({"resign", Path("srv"), "--sign-key", Path("old.pem"), "--sign-key", Path("new.pem"),
               "--expires-days", "9", "--next-sign-key", Path("new.pub")});
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectSignedTree(2, {old_pub_, new_pub_});
  EXPECT_EQ(ExpiresInDays(), 9);
  EXPECT_EQ(Signed().next_key, new_pub_);
  EXPECT_EQ(ReadFileAt(Path("srv/version.ini")), before);

  // The announcement stays with later releases until withdrawn.
  WriteFileAt(Path("pub/element/a.txt"), "three");
  ASSERT_EQ(Release({"--sign-key", Path("new.pem")}).code, 0);
  ExpectSignedTree(3, {new_pub_});
  EXPECT_EQ(Signed().next_key, new_pub_);
  ASSERT_EQ(
      Publish({"resign", Path("srv"), "--sign-key", Path("new.pem"), "--next-sign-key", "none"})
          .code,
      0);
  EXPECT_EQ(Signed().next_key, "");

  // A signed tree takes an unsigned release only when the operator says so, and then keeps no
  // signature that would not match.
  WriteFileAt(Path("pub/element/a.txt"), "four");
  const std::string signed_ini = ReadFileAt(Path("srv/signed.ini"));
  r = Release();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("--unsigned"), std::string::npos) << r.err;
  EXPECT_EQ(Value("Version"), "3");
  EXPECT_EQ(ReadFileAt(Path("srv/signed.ini")), signed_ini);
  EXPECT_EQ(Release({"--unsigned", "--sign-key", Path("new.pem")}).code, 2);
  ASSERT_EQ(Release({"--unsigned"}).code, 0);
  EXPECT_EQ(Value("Version"), "4");
  EXPECT_FALSE(fs::exists(Path("srv/signed.ini")));
  EXPECT_FALSE(fs::exists(Path("srv/lists.sha256")));
  // An unsigned tree takes unsigned releases as before.
  WriteFileAt(Path("pub/element/a.txt"), "five");
  ASSERT_EQ(Release().code, 0);
}

// A tree signed in the earlier form (version.ini signed itself, with ListsHash= and Expires=) is
// brought to today's form by the next resign or signed release.
TEST_F(SignedPublishTest, TreesOfTheEarlierFormAreBroughtToSignedIni) {
  WriteFileAt(Path("pub/element/a.txt"), "one");
  ASSERT_EQ(Release().code, 0);
  const std::string plain = ReadFileAt(Path("srv/version.ini"));
  const std::string earlier = plain + "ListsHash=" + std::string(64, 'A') +
                              "\r\nExpires=2030-01-01T00:00:00Z\r\n" + "NextSignKey=" + new_pub_ +
                              "\r\n";
  WriteFileAt(Path("srv/version.ini"), earlier);
  WriteFileAt(Path("srv/version.ini.sig"), SignWithPem(earlier, Path("old.pem")));
  Result r = Publish({"resign", Path("srv"), "--sign-key", Path("old.pem")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileAt(Path("srv/version.ini")), plain);
  ExpectSignedTree(1, {old_pub_});
  EXPECT_EQ(Signed().next_key, new_pub_);  // the announcement is carried over
}

TEST_F(SignedPublishTest, BadSigningArgumentsAreRefused) {
  WriteFileAt(Path("pub/element/a.txt"), "one");
  WriteFileAt(Path("not-a-key"), "hello\n");
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"--expires-days", "5"}, 2},                                 // without --sign-key
      {{"--next-sign-key", Path("new.pub")}, 2},                    // without --sign-key
      {{"--sign-key", Path("old.pem"), "--expires-days", "0"}, 2},  // out of range
      {{"--sign-key", Path("old.pem"), "--expires-days", "x"}, 2},
      {{"--sign-key", Path("old.pub")}, 1},  // not a private key
      {{"--sign-key", Path("old.pem"), "--next-sign-key", Path("not-a-key")}, 1},
  };
  for (const Case& c : cases) {
    Result r = Release(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.back() << ": " << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(fs::exists(Path("srv/version.ini")));
  }
  EXPECT_EQ(Publish({"resign", Path("srv"), "--sign-key", Path("old.pem")}).code, 1);  // no tree
  ASSERT_EQ(Release().code, 0);
  EXPECT_EQ(Publish({"resign", Path("srv")}).code, 2);
  // A server list beyond the launcher's 400-character limit is refused by resign as by release.
  std::vector<std::string> servers = {"resign", Path("srv"), "--sign-key", Path("old.pem")};
  for (int i = 0; i < 6; ++i) {
    servers.push_back("--server");
    servers.push_back("http://mirror-" + std::to_string(i) + ".example.org/=Mirror");
  }
  const std::string before = ReadFileAt(Path("srv/version.ini"));
  Result r = Publish(servers);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("400"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("srv/signed.ini")));
  EXPECT_EQ(ReadFileAt(Path("srv/version.ini")), before);
  EXPECT_EQ(
      Publish({"resign", Path("srv"), "--sign-key", Path("old.pem"), "--server", "ftp://x/"}).code,
      2);
  // A NUL in a value of the document does not cut the error text short.
  std::string with_nul = before;
  with_nul.replace(with_nul.find("LauncherVer=0"), 13, std::string("LauncherVer=4\0x", 15));
  WriteFileAt(Path("srv/version.ini"), with_nul);
  r = Publish({"resign", Path("srv"), "--sign-key", Path("old.pem")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("\"4\\x00x\" is not a valid value of launcherver"), std::string::npos)
      << r.err;
}

// Signing no longer takes room from the servers: three mirrors with real host names and a new
// key announced fit, and resign sets the list (here dropping a mirror).
TEST_F(SignedPublishTest, SigningLeavesVersionIniToTheServers) {
  WriteFileAt(Path("pub/element/a.txt"), "one");
  std::vector<std::string> args = {"--sign-key",    Path("old.pem"),   "--sign-key",
                                   Path("new.pem"), "--next-sign-key", Path("new.pub")};
  for (const char* host : {"https://updates-eu.game-service.example.com/",
                           "https://updates-us.game-service.example.com/",
                           "https://updates-as.game-service.example.com/"}) {
    args.push_back("--server");
    args.push_back(std::string(host) + "=Зеркало");
  }
  Result r = Release(args);
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectSignedTree(1, {old_pub_, new_pub_});
  EXPECT_EQ(Value("UpdateServersCount"), "3");

  r = Publish({"resign", Path("srv"), "--sign-key", Path("old.pem"), "--server",
               "https://updates-eu.game-service.example.com/=EU"});
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectSignedTree(1, {old_pub_});
  EXPECT_EQ(Value("UpdateServersCount"), "1");
  EXPECT_EQ(Value("UpdateServerName_1"), "EU");
  EXPECT_EQ(Value("UpdateServerHost_2"), "<none>");
  EXPECT_EQ(Value("ProtectKey").substr(0, 3), "PK_");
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
  void MakePlayer(const std::string& player, const std::string& options = "",
                  const std::string& key = "") {
    fs::remove_all(Path(player));
    WriteFileAt(Path(player + "/element/a.txt"), "one");
    WriteFileAt(Path(player + "/launcher.ini"),
                "[Options]\r\nVersion=1\r\nGuildIconUrl=" + nginx_->BaseUrl() +
                    "\r\nLauncherPublicKey=" + (key.empty() ? old_pub_ : key) + "\r\n" + options +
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
  const std::string update2_list = ReadFileAt(Path("srv/update2.list"));
  const std::map<std::string, std::string> release2 = {
      {"version.ini", ReadFileAt(Path("srv/version.ini"))},
      {"signed.ini", ReadFileAt(Path("srv/signed.ini"))},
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
  auto resign_past = [&] {
    ResignReleaseWith("old.pem", [](std::string& content) {
      content.replace(content.find("Expires=") + 8, 20, "2020-01-01T00:00:00Z");
    });
  };
  const Case cases[] = {
      {"one byte of version.ini changed",
       [&] {
         std::string doc = ReadFileAt(Path("srv/version.ini"));
         doc[doc.find("Version=3") + 8] = '4';
         WriteFileAt(Path("srv/version.ini"), doc);
       },
       update::kBadSignatureMsg, "fresh"},
      {"signature missing", [&] { fs::remove(Path("srv/signed.ini")); }, update::kBadSignatureMsg,
       "fresh"},
      {"list tampered",
       [&] {
         std::string list = ReadFileAt(Path("srv/update3.list"));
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
    fs::remove_all(Path("saved"));
    fs::copy(tree_dir, Path("saved"), fs::copy_options::recursive);
    c.forge();
    const std::string player = c.player;
    if (player == "fresh") MakePlayer("fresh");
    const std::string ini = ReadFileAt(Path(player + "/launcher.ini"));
    const std::string a = ReadFileAt(Path(player + "/element/a.txt"));
    const size_t log_before = nginx_->AccessLog().size();
    r = Update(player);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out << r.err;
    EXPECT_EQ(ReadFileAt(Path(player + "/element/a.txt")), a);
    if (std::string(c.says) != update::kListMismatchText) {
      EXPECT_EQ(ReadFileAt(Path(player + "/launcher.ini")), ini);
    } else {
      // The mismatch is the whole failure; the connection was fine.
      EXPECT_EQ(r.out.find("Ошибка соединения с сервером обновлений."), std::string::npos) << r.out;
      // --yes retries a transfer three times, a mismatch as any other failure.
      const std::string log = nginx_->AccessLog().substr(log_before);
      size_t fetches = 0;
      for (size_t at = log.find("/update3.list"); at != std::string::npos;
           at = log.find("/update3.list", at + 1)) {
        ++fetches;
      }
      EXPECT_EQ(fetches, 4u) << log;
    }
    EXPECT_NE(ReadFileAt(Path(player + "/launcher.ini"))
                  .find("Version=" + std::string(player == "fresh" ? "1" : "3")),
              std::string::npos);
    fs::remove_all(tree_dir);
    fs::copy(Path("saved"), tree_dir, fs::copy_options::recursive);
  }

  // A renewed signature over the same release is the same document: nothing to do.
  ASSERT_EQ(
      Publish({"resign", Path("srv"), "--sign-key", Path("old.pem"), "--expires-days", "2"}).code,
      0);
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

// The documented remedy of a key rotation: a player who trusts only the new key still gets the
// launcher published under the old one, which every later release and resign signs again.
TEST_F(SignedUpdatesTest, ALauncherPublishedUnderTheOldKeyIsSignedAgainWithTheNewOne) {
  std::string launcher(1200000, '\0');
  for (size_t i = 0; i < launcher.size(); ++i) launcher[i] = static_cast<char>(i * 131 % 251);
  WriteFileAt(Path("build4/launcher"), launcher);
  Next("one", {"--sign-key", Path("old.pem"), "--launcher-build", "4", "--launcher",
               Path("build4/launcher")});
  Next("two", {"--sign-key", Path("new.pem")});
  ExpectSignedTree(2, {new_pub_});
  EXPECT_EQ(Signed().launchers.at("launcher").build, 4);

  // One player verifies the launcher by signed.ini, the other (signatures not required) by its
  // ".sig".
  for (const char* options : {"", "RequireSignedUpdates=0\r\n"}) {
    SCOPED_TRACE(options);
    MakePlayer("player", options, new_pub_);
    Result r = Update("player");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(ReadFileAt(Path("player/launcher")) == launcher) << r.out;
    EXPECT_NE(ReadFileAt(Path("player/launcher.ini")).find("LauncherBuild=4"), std::string::npos);
    EXPECT_EQ(ReadFileAt(Path("player/element/a.txt")), "two");
  }

  // resign signs it again too.
  Result r = Publish({"resign", Path("srv"), "--sign-key", Path("old.pem")});
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectSignedTree(2, {old_pub_});
  EXPECT_EQ(Signed().launchers.at("launcher").build, 4);
}

}  // namespace
