// End-to-end tests of launcher-publish as an operator drives it: releases that change nothing or
// only the launcher, dry runs, what the commands print, the status of a tree, new protection
// keys, guild icons and the static server's validators and ranges.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "icon_picture.h"
#include "net/partial_download.h"
#include "net/transfer_pool.h"
#include "pck/test_archive_builder.h"
#include "pck/zlib_util.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "update/list_file.h"

namespace {

namespace fs = std::filesystem;
using Result = testing_util::ProgramResult;

// Level 3 and Level 4 records (table keys from the record).
constexpr const char* kKey1 = "03443322118877665500000000000000";
// The first byte is the Level, so going from kKey1 to kKey2 raises it from 3 to 4. Bytes 18 01 are
// a little-endian tail size of 0x0118 = 280, the least that the test of new keys accepts from
// Level 4 up.
constexpr const char* kKey2 = "04AABBCCDD11223344000000001801FF";

// Every file under `root`, the publisher's lock and staging folder included: what a dry run must
// leave byte for byte.
std::map<std::string, std::string> AllFiles(const std::string& root) {
  // A missing root gives an empty map, not an error. Folders are entered with a marker in place of
  // contents, so an empty folder that appears or vanishes also makes two snapshots differ.
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).generic_string();
    files[rel] = e.is_regular_file() ? testing_util::ReadFileAt(e.path().string()) : "<folder>";
  }
  return files;
}

// Splits at the first '=', so a value may contain more of them. Section headings are dropped,
// which means equal names in two sections would share one entry, the later one winning.
std::map<std::string, std::string> IniValues(const std::string& text) {
  std::map<std::string, std::string> values;
  for (const std::string& line : update::SplitListLines(text)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// A server started by a test (launcher-publish serve in the background), ended when the test
// ends; its address is read from what it prints.
class ServeProcess {
 public:
  // The shell puts the server in the background and writes its process id ($!) to a file, so
  // std::system returns at once. Port 0 lets the system choose a free port, which is why the
  // address has to be read from the log.
  ServeProcess(const std::string& exe, const std::string& tree, const std::string& dir)
      : log_(dir + "/serve.log"), pid_(dir + "/serve.pid") {
    std::system((testing_util::ShellQuote(exe) + " serve " + testing_util::ShellQuote(tree) +
                 " --port 0 >" + testing_util::ShellQuote(log_) + " 2>&1 & echo $! >" +
                 testing_util::ShellQuote(pid_))
                    .c_str());
    // Polled until it says where it listens: the only wait, bounded.
    for (int i = 0; i < 400 && port_ == 0; ++i) {
      std::smatch m;
      // Kept in a named variable because the match m points into it.
      const std::string text = Log();
      if (std::regex_search(text, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) {
        port_ = std::stoi(m[1]);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    }
  }
  // Also runs when a failed ASSERT leaves the test early, so no server is left behind. The process
  // id is read from the test folder, which outlives this object because the fixture owns it.
  ~ServeProcess() {
    if (fs::exists(pid_)) std::system(("kill " + testing_util::ReadFileAt(pid_)).c_str());
  }
  int port() const { return port_; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::string Log() const { return fs::exists(log_) ? testing_util::ReadFileAt(log_) : ""; }

 private:
  std::string log_, pid_;
  int port_ = 0;
};

using e2e::MakePng;

// Each test works on two trees in its folder: client/, with the game files under element/, and
// server/, which the publisher fills. Tests change the client, release, and compare the server
// tree.
class PublishOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("LAUNCHER_PUBLISH");
    if (exe == nullptr) GTEST_SKIP() << "LAUNCHER_PUBLISH is not set";
    exe_ = exe;
  }

  Result Run(const std::vector<std::string>& args) {
    return testing_util::RunProgram(exe_, args, dir_.path());
  }
  // The extra options go after the fixed ones. An unchanged client with the same key counts as
  // nothing to publish, so a test that wants a new update has to change something first.
  Result Release(const char* key, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"release", Server(), "--client", Client(), "--key", key};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  std::string Client(const std::string& rel = "") const { return dir_.Child("client/" + rel); }
  std::string Server(const std::string& rel = "") const { return dir_.Child("server/" + rel); }
  // Backslashes in rel become folders: data\b.txt is later removed as element/data/b.txt.
  void WriteClient(const std::string& rel, const std::string& data) {
    testing_util::WriteFileAt(Client("element/" + rel), data);
  }
  std::map<std::string, std::string> VersionIni() {
    return IniValues(testing_util::ReadFileAt(Server("version.ini")));
  }

  // A signing key pair in the test folder and a launcher file big enough to be published.
  void MakeSigningKeyAndLauncher() {
    ASSERT_EQ(Run({"keygen", dir_.Child("sign.pem"), dir_.Child("sign.pub")}).code, 0);
    testing_util::WriteFileAt(dir_.Child("lin/launcher"), pck_test::Incompressible(1000000));
  }
  // The three options are given together: build number, file and signing key.
  // MakeSigningKeyAndLauncher has to run first, as it creates both files named here.
  std::vector<std::string> LauncherArgs(int build) {
    return {"--launcher-build",         std::to_string(build), "--launcher",
            dir_.Child("lin/launcher"), "--sign-key",          dir_.Child("sign.pem")};
  }

  testing_util::TempDir dir_;
  std::string exe_;
};

// A release of an unchanged client publishes nothing (players would be sent an update that
// changes nothing), puts back a copy missing from the tree, and says so.
TEST_F(PublishOpsTest, UnchangedClientPublishesNothing) {
  WriteClient("a.txt", "a");
  WriteClient("data\\b.txt", "b");
  ASSERT_EQ(Release(kKey1).code, 0);
  // The second release makes this update 2, so the runs below can tell "the number stays" from
  // "the number starts again at 1".
  WriteClient("a.txt", "a2");
  ASSERT_EQ(Release(kKey1).code, 0);
  const std::map<std::string, std::string> before = AllFiles(Server());

  Result r = Release(kKey1);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Nothing to publish: the client matches update 2"), std::string::npos)
      << r.out;
  // The snapshot covers the lock and the staging folder too, so a run that publishes nothing must
  // not leave even a helper file.
  EXPECT_EQ(AllFiles(Server()), before);
  EXPECT_FALSE(fs::exists(Server("update3.list")));

  // The same with a copy gone from the tree: it comes back, the number stays.
  const std::string copy = "element/ZABhAHQAYQA=/YgAuAHQAeAB0AA==";
  // The copy of data\b.txt. Checked before the removal, because fs::remove on a wrong name would
  // quietly do nothing and the test would prove little.
  ASSERT_TRUE(fs::exists(Server(copy)));
  fs::remove(Server(copy));
  r = Release(kKey1, {"--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"outcome\": \"nothing\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"update\": 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"copies\": 1"), std::string::npos) << r.out;
  // The restored copy has to equal the lost one byte for byte, so compressing the same file again
  // must give the same stream.
  EXPECT_EQ(AllFiles(Server()), before);

  // A removed file alone is a change: the full list no longer names it.
  fs::remove(Client("element/data/b.txt"));
  r = Release(kKey1);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Update 3 published: 1 file, 0 changed, 0 added, 1 removed"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(VersionIni()["Version"], "3");
}

// A new launcher without a client change raises LauncherVer under the same update number; a
// build not above the published one is refused with the build to give.
TEST_F(PublishOpsTest, LauncherOnlyReleaseKeepsTheUpdateNumber) {
  MakeSigningKeyAndLauncher();
  WriteClient("a.txt", "a");
  // The first release publishes client and launcher together, as update 1 with build 3. Both
  // numbers are asserted so that the next step can show one rising without the other.
  ASSERT_EQ(Release(kKey1, LauncherArgs(3)).code, 0);
  ASSERT_EQ(VersionIni()["LauncherVer"], "3");
  ASSERT_EQ(VersionIni()["Version"], "1");

  // The same size with other contents (seed 9), while the client folder is left alone.
  testing_util::WriteFileAt(dir_.Child("lin/launcher"), pck_test::Incompressible(1000000, 9));
  Result r = Release(kKey1, LauncherArgs(4));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Update 1 stays: no client file changed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("launcher build 4 (was 3): launcher"), std::string::npos) << r.out;
  std::map<std::string, std::string> ini = VersionIni();
  EXPECT_EQ(ini["Version"], "1");
  EXPECT_EQ(ini["LauncherVer"], "4");
  EXPECT_FALSE(fs::exists(Server("update2.list")));
  // The signed document binds the new file at the new build.
  const std::string signed_text = testing_util::ReadFileAt(Server("signed.ini"));
  EXPECT_NE(signed_text.find("LauncherFile_launcher=4,"), std::string::npos) << signed_text;

  // An equal build and a lower one are both refused, and the tree is compared after each, so the
  // check must come before the first write.
  const std::map<std::string, std::string> before = AllFiles(Server());
  for (int build : {4, 2}) {
    SCOPED_TRACE(build);
    r = Release(kKey1, LauncherArgs(build));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("--launcher-build " + std::to_string(build) +
                         " is not above the published build 4"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(AllFiles(Server()), before);
  }
}

// A dry run says what the release would do and leaves every byte of the tree (and a missing tree
// missing).
TEST_F(PublishOpsTest, DryRunWritesNothing) {
  // The first dry run has no server tree at all; it still has to count the two files and must not
  // create the folder.
  WriteClient("a.txt", "a");
  WriteClient("gone.txt", "g");
  Result r = Release(kKey1, {"--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Dry run: update 1 would be published: 2 files"), std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(Server()));

  ASSERT_EQ(Release(kKey1).code, 0);
  // One file changed, one added and one removed since update 1, so each of the three counts in the
  // first case is 1 while two files remain.
  WriteClient("a.txt", "changed");
  WriteClient("new.txt", "n");
  fs::remove(Client("element/gone.txt"));
  MakeSigningKeyAndLauncher();
  const std::map<std::string, std::string> before = AllFiles(Server());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> said;
  };
  std::vector<std::string> with_launcher = LauncherArgs(5);
  with_launcher.push_back("--dry-run");
  // The cases share one tree, which works because none of them may alter it. The launcher case
  // says "was 0" because no launcher has been published yet.
  const Case cases[] = {
      {"changes",
       {"--dry-run"},
       {"update 2 would be published: 2 files, 1 changed, 1 added, 1 removed", "changed a.txt",
        "added new.txt", "removed gone.txt", "update2.list"}},
      {"new key", {"--dry-run"}, {"Level 3"}},
      {"launcher and signing",
       with_launcher,
       {"launcher build 5 (was 0): launcher", "signed by 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name picks the key: "new key" releases under kKey2 at Level 4, and the output then
    // has to mention the previous Level 3. Renaming that case would quietly switch it back to
    // kKey1.
    r = Release(std::string(c.name) == "new key" ? kKey2 : kKey1, c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    for (const std::string& text : c.said) EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
    EXPECT_EQ(AllFiles(Server()), before);
  }
  r = Release(kKey2, {"--dry-run", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"key_changed\": true"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"lists\": [\"md5files.list\", \"update2.list\"]"), std::string::npos)
      << r.out;
  // What a dry run refuses, the release refuses.
  r = Release("02443322118877665500000000000000", {"--dry-run"});
  // The record is kKey1 with its first byte lowered from 3 to 2.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(AllFiles(Server()), before);
}

// Raising the key before the publisher's own archives are re-keyed names the command that
// re-keys them; running it makes the release go through.
TEST_F(PublishOpsTest, ArchiveUnderThePreviousKeyNamesTheRekeyCommand) {
  const char* pcktool = std::getenv("PCKTOOL");
  if (pcktool == nullptr) GTEST_SKIP() << "PCKTOOL is not set";
  pck_test::ArchiveBuilder builder;
  builder.AddFile("configs\\game.ini", "level=1");
  // Takes the keys from the same text that is given to --key, so the archive and the release
  // cannot drift apart. This Level 3 archive is built with 0 for both the offset key and the tail.
  const pck::ProtectKeyRec key1 = *pck::ProtectKeyRec::FromHex(kKey1);
  builder.key = pck_test::BuildKey{key1.Level, key1.Key1, key1.Key2, 0, 0};
  WriteClient("configs.pck", builder.Build());
  ASSERT_EQ(Release(kKey1).code, 0);

  // The client archive is still under kKey1 while the release asks for kKey2. The release has to
  // stop here and leave version.ini at update 1.
  Result r = Release(kKey2);
  ASSERT_EQ(r.code, 1);
  std::smatch m;
  // The three groups are the archive, the old key and the new key. \S+ stops at a space, so this
  // works for paths without spaces.
  ASSERT_TRUE(std::regex_search(r.err, m,
                                std::regex("run `pcktool rekey (\\S+) --from (\\S+) "
                                           "--to (\\S+)` first")))
      << r.err;
  EXPECT_EQ(m[1].str(), Client("element/configs.pck"));
  EXPECT_EQ(m[2].str(), kKey1);
  EXPECT_EQ(m[3].str(), kKey2);
  EXPECT_EQ(VersionIni()["Version"], "1");

  // Runs what the message said and not the constants known to the test, so a wrong hint would fail
  // here. The groups point into r.err; they are copied into the arguments before r is assigned and
  // must not be used after it.
  r = testing_util::RunProgram(pcktool, {"rekey", m[1], "--from", m[2], "--to", m[3]}, dir_.path());
  ASSERT_EQ(r.code, 0) << r.err;
  r = Release(kKey2);
  ASSERT_EQ(r.code, 0) << r.err;
  // The refused release used up no number, so this one is 2 and not 3.
  EXPECT_EQ(VersionIni()["Version"], "2");
}

// status on a sound signed tree says what it publishes and exits 0; each kind of damage a player
// would trip over is named and makes it exit 1.
TEST_F(PublishOpsTest, StatusChecksTheWholeTree) {
  MakeSigningKeyAndLauncher();
  // A second key pair that signs nothing, for the case that checks the signature against the wrong
  // key.
  ASSERT_EQ(Run({"keygen", dir_.Child("other.pem"), dir_.Child("other.pub")}).code, 0);
  WriteClient("a.txt", "a1");
  WriteClient("data\\b.txt", pck_test::Compressible(200000));
  ASSERT_EQ(Release(kKey1).code, 0);
  WriteClient("a.txt", "a2");
  std::vector<std::string> args = LauncherArgs(6);
  // The second release adds the launcher, the signature and a higher key, giving the tree each
  // part that status checks. The first was neither signed nor had a launcher.
  ASSERT_EQ(Release(kKey2, args).code, 0);
  // An untouched copy of the tree. Each case is damaged starting from this, so the problems cannot
  // pile up.
  const std::string sound = dir_.Child("sound");
  fs::copy(Server(), sound, fs::copy_options::recursive);

  Result r = Run({"status", Server(), "--public-key", dir_.Child("sign.pub")});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // A public key file is 44 Base64 characters and a line end; the status line shows the 44.
  const std::string pub = testing_util::ReadFileAt(dir_.Child("sign.pub"));
  for (const std::string& said :
       {std::string("update 2: consistent"), std::string("Level 4"),
        std::string("launcher 6 (bound)"), std::string("signed by ") + pub.substr(0, 44),
        std::string("copies: 2 of 2 files checked")}) {
    EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
  }
  r = Run({"status", Server(), "--json"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.rfind("{\"consistent\": true, \"update\": 2,", 0), 0u) << r.out;
  // One line end in total, so the JSON is a single line that a script can read with one call.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;

  const std::string copy_a = "element/YQAuAHQAeAB0AA==";
  // damage runs on a freshly restored tree, extra is added to the status command, and problem is
  // the part of the message that names what was spoiled.
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::vector<std::string> extra;
    const char* problem;
  };
  const Case cases[] = {
      {"copy missing", [&] { fs::remove(Server(copy_a)); }, {}, "the copy of \"a.txt\" is missing"},
      {"copy of another file",
       [&] {
         // The replacement is a whole, valid stream of another file, so expanding it succeeds and
         // nothing but the digest can tell. The cut copy below fails earlier, at the stream
         // itself.
         fs::copy_file(Server("element/ZABhAHQAYQA=/YgAuAHQAeAB0AA=="), Server(copy_a),
                       fs::copy_options::overwrite_existing);
       },
       {},
       "the copy of \"a.txt\" does not expand to its listed digest"},
      {"copy cut short",
       [&] { fs::resize_file(Server("element/ZABhAHQAYQA=/YgAuAHQAeAB0AA=="), 100); },
       {},
       "the copy of \"data\\b.txt\" is not one whole zlib stream"},
      {"list damaged",
       [&] {
         std::string list = testing_util::ReadFileAt(Server("update2.list"));
         // One bit in the middle of the list is enough to make it unreadable with the published
         // key.
         list[list.size() / 2] ^= 0x40;
         testing_util::WriteFileAt(Server("update2.list"), list);
       },
       {},
       "update2.list cannot be read with the published key"},
      {"list missing", [&] { fs::remove(Server("update2.list")); }, {}, "update2.list is missing"},
      {"version.ini changed after signing",
       [&] {
         // The extra line changes nothing that players use, yet the file is no longer the one that
         // was signed.
         testing_util::WriteFileAt(Server("version.ini"),
                                   testing_util::ReadFileAt(Server("version.ini")) + "X=1\r\n");
       },
       {},
       "does not bind this version.ini"},
      {"launcher replaced",
       [&] { testing_util::WriteFileAt(Server("launcher"), pck_test::Incompressible(1000000, 3)); },
       {},
       "launcher is not the file signed.ini binds at build 6"},
      {"signed by another key",
       [] {},
       {"--public-key", dir_.Child("other.pub")},
       "signed by none of the keys given"},
      {"signature missing",
       [&] { fs::remove(Server("launcher.sig")); },
       {},
       "launcher.sig is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old tree is removed first because copying over it would keep files that the last case
    // added.
    fs::remove_all(Server());
    fs::copy(sound, Server(), fs::copy_options::recursive);
    c.damage();
    std::vector<std::string> status = {"status", Server()};
    status.insert(status.end(), c.extra.begin(), c.extra.end());
    r = Run(status);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find(std::string("problem: ")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.problem), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("NOT consistent"), std::string::npos) << r.out;
  }
  EXPECT_EQ(Run({"status", dir_.Child("nowhere")}).code, 1);
}

// protect-key --new makes a random record of the level asked for that the archive engine, the
// lists and release all take; the levels a release then goes through only rise.
TEST_F(PublishOpsTest, NewProtectKeysWorkAtEveryLevel) {
  const char* pcktool = std::getenv("PCKTOOL");
  if (pcktool == nullptr) GTEST_SKIP() << "PCKTOOL is not set";
  std::vector<std::string> made;
  // Goes up to the highest Level the engine knows. The record made for each Level is tried in a
  // real archive before it is kept for the releases below.
  for (int level = 0; level <= pck::kMaxProtectLevel; ++level) {
    SCOPED_TRACE(level);
    Result r = Run({"protect-key", "--new", "--level", std::to_string(level)});
    ASSERT_EQ(r.code, 0) << r.err;
    // A record is 16 bytes, so 32 hex digits and the line end make 33 characters.
    ASSERT_EQ(r.out.size(), 33u) << r.out;
    const std::string hex = r.out.substr(0, 32);
    const std::optional<pck::ProtectKeyRec> key = pck::ProtectKeyRec::FromHex(hex);
    ASSERT_TRUE(key) << hex;
    EXPECT_EQ(key->Level, level);
    EXPECT_EQ(key->Problem(), "");
    // From Level 4 up the record carries a tail size. A shorter tail is something the engine
    // cannot work with, as pcktool's refusal of 200 bytes shows.
    if (level >= 4) {
      EXPECT_GE(key->TailSize, 280);
    }
    made.push_back(hex);

    // An archive written with it reads back with it alone.
    const std::string archive = dir_.Child("k" + std::to_string(level) + ".pck");
    testing_util::WriteFileAt(dir_.Child("src/x.txt"), "entry");
    ASSERT_EQ(
        testing_util::RunProgram(pcktool, {"create", archive, "--key", hex}, dir_.path()).code, 0);
    ASSERT_EQ(testing_util::RunProgram(
                  pcktool, {"add", archive, dir_.Child("src"), "x.txt", "--key", hex}, dir_.path())
                  .code,
              0);
    EXPECT_EQ(
        testing_util::RunProgram(pcktool, {"verify", archive, "--key", hex}, dir_.path()).code, 0);
  }
  // std::unique compares neighbours, so equal records must first be side by side. The order of
  // levels survives the sort, because each text starts with its two-digit Level: made[3] is still
  // Level 3.
  std::sort(made.begin(), made.end());
  EXPECT_EQ(std::unique(made.begin(), made.end()), made.end()) << "two draws gave one record";

  // Releases at levels 3 and then 6, the publisher's archive re-keyed in between.
  pck_test::ArchiveBuilder builder;
  builder.AddFile("configs\\game.ini", "level=1");
  WriteClient("configs.pck", builder.Build());
  const std::string archive = Client("element/configs.pck");
  // The archive starts without a record and has to be re-keyed before each release, since a
  // release refuses an archive that is under another key.
  ASSERT_EQ(testing_util::RunProgram(pcktool, {"rekey", archive, "--from", "none", "--to", made[3]},
                                     dir_.path())
                .code,
            0);
  // made[] is sorted by its hex text, which starts with the Level.
  ASSERT_EQ(Release(made[3].c_str()).code, 0);
  ASSERT_EQ(testing_util::RunProgram(
                pcktool, {"rekey", archive, "--from", made[3], "--to", made[6]}, dir_.path())
                .code,
            0);
  WriteClient("a.txt", "changed");
  Result r = Release(made[6].c_str());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Level 6, new (previous Level 3)"), std::string::npos) << r.out;
  r = Run({"status", Server()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("Level 6 (OldProtectKey Level 3)"), std::string::npos) << r.out;

  // Four kinds of wrong usage, each ending in 2: a Level above the highest, --new without a Level,
  // --new together with --key, and --level for a record that is only being looked at.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"protect-key", "--new", "--level", "7"},
        std::vector<std::string>{"protect-key", "--new"},
        std::vector<std::string>{"protect-key", "--new", "--level", "2", "--key", kKey1},
        std::vector<std::string>{"protect-key", "--key", kKey1, "--level", "2"}}) {
    EXPECT_EQ(Run(bad).code, 2) << bad.back();
  }
}

// icons publishes klan/f1 to f3 only when the launcher would take them, one version above the
// last by default; a player's launcher served by serve installs them.
TEST_F(PublishOpsTest, GuildIconsArePublishedAsTheLauncherReadsThem) {
  WriteClient("a.txt", "a");
  ASSERT_EQ(Release(kKey1).code, 0);
  // The 32 and 16 in the first line are the sides of the picture made below.
  const std::string index = "iconlist_guild.dds 32 16 2\n1 0 0\n2 16 0\n";
  testing_util::WriteFileAt(dir_.Child("icons.png"), MakePng(32, 16));
  testing_util::WriteFileAt(dir_.Child("icons.txt"), index);
  struct Bad {
    const char* name;
    std::string picture, index;
    std::vector<std::string> extra;
    const char* reason;
  };
  // Each case spoils one thing and leaves the other argument good, so the reason has to come from
  // the check it is meant for. "a.dds" and its line end are the 6 bytes the message counts.
  const Bad bad[] = {
      {"not a picture", std::string(500, 'x'), index, {}, "the picture cannot be read"},
      {"picture too small", MakePng(8, 8), index, {}, "needs one side of 16"},
      {"index without a texture", MakePng(32, 16), "no texture named in here\n", {}, ".dds"},
      {"index too short", MakePng(32, 16), "a.dds\n", {}, "the index has 6 bytes"},
      {"version too high", MakePng(32, 16), index, {"--version", "100000"}, "--version"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    testing_util::WriteFileAt(dir_.Child("bad.png"), b.picture);
    testing_util::WriteFileAt(dir_.Child("bad.txt"), b.index);
    std::vector<std::string> args = {
        "icons", Server(), "--picture", dir_.Child("bad.png"), "--index", dir_.Child("bad.txt")};
    args.insert(args.end(), b.extra.begin(), b.extra.end());
    Result r = Run(args);
    // Any failure code will do, since the list mixes unusable files with an option value out of
    // range.
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find(b.reason), std::string::npos) << r.err;
    // No klan folder may exist after a refusal, so both files are checked before the first is
    // written. This is also why the good run comes after the loop.
    EXPECT_FALSE(fs::exists(Server("klan")));
  }
  const std::vector<std::string> good = {
      "icons", Server(), "--picture", dir_.Child("icons.png"), "--index", dir_.Child("icons.txt")};
  Result r = Run(good);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(testing_util::ReadFileAt(Server("klan/f1")), MakePng(32, 16));
  EXPECT_EQ(testing_util::ReadFileAt(Server("klan/f2")), index);
  EXPECT_EQ(testing_util::ReadFileAt(Server("klan/f3")), "1");
  // The same picture and index again: the version still goes from 1 to 2, because without
  // --version it is one above the published one whatever the contents.
  r = Run(good);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(testing_util::ReadFileAt(Server("klan/f3")), "2");
  std::vector<std::string> same = good;
  // Version 2 is the one now published, so giving it again is refused; players who have it would
  // not fetch the icons a second time.
  same.insert(same.end(), {"--version", "2"});
  r = Run(same);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("already published"), std::string::npos) << r.err;
  r = Run({"status", Server()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("guild icons: version 2"), std::string::npos) << r.out;

  const char* cli = std::getenv("LAUNCHER_CLI");
  // What follows needs the command-line launcher. The checks of the published files above have
  // already run when the test is skipped here.
  if (cli == nullptr) GTEST_SKIP() << "LAUNCHER_CLI is not set";
  ServeProcess serve(exe_, Server(), dir_.path());
  ASSERT_NE(serve.port(), 0) << serve.Log();
  // The player's folder is a copy of the client that was published, at Version 1 below, so the
  // update has no game files to fetch and the icons are what is left.
  fs::copy(Client(), dir_.Child("player"), fs::copy_options::recursive);
  testing_util::WriteFileAt(dir_.Child("player/launcher.ini"),
                            "[Options]\r\nVersion=1\r\nGuildIconUrl=" + serve.BaseUrl() +
                                "\r\n[UpdateServers]\r\nServerCount=1\r\nUpdateServerHost_1=" +
                                serve.BaseUrl() + "\r\nUpdateServerName_1=Local\r\n");
  r = testing_util::RunProgram(cli, {"--root", dir_.Child("player"), "update", "--yes"},
                               dir_.path());
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The launcher's message is Russian for "Icons updated to version 2".
  EXPECT_NE(r.out.find("Значки обновлены до версии 2"), std::string::npos) << r.out;
  EXPECT_NE(testing_util::ReadFileAt(dir_.Child("player/launcher.ini")).find("GuildIconVer=2"),
            std::string::npos);
}

// serve names every version of a file by its ETag and Last-Modified: a download the launcher's
// transfer code kept half of continues with a 206 for the rest, and one kept from a file since
// replaced starts over. Every request is logged with its status, bytes and duration.
// A request line is the client's: its control bytes never reach the operator's terminal or log.
TEST_F(PublishOpsTest, ServeLogsControlBytesOfARequestAsEscapes) {
  // Sends a request holding an escape character and reads the server's log. Raw, ESC [2J would
  // clear the screen of a terminal that shows the log.
  WriteClient("a.txt", "a");
  ASSERT_EQ(Release(kKey1).code, 0);
  ServeProcess serve(exe_, Server(), dir_.path());
  ASSERT_NE(serve.port(), 0) << serve.Log();
  // A plain socket, so the request line goes out byte for byte with no HTTP library in between
  // that might encode or reject the control byte.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port and address go into sockaddr_in in network byte order, hence htons and htonl.
  addr.sin_port = htons(static_cast<uint16_t>(serve.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string request = "GET /a\x1b[2Jb HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
  char answer[256];
  EXPECT_GT(recv(fd, answer, sizeof answer, 0), 0);  // the line is logged once answered
  close(fd);
  std::string log;
  // Waits at most 200 times 10 ms. The text looked for is the part after the control byte, which
  // appears whether or not it was escaped, so the checks below decide and not the timeout.
  for (int i = 0; i < 200 && log.find("[2Jb") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = serve.Log();
  }
  // In the log the byte is four ordinary characters, a backslash, x, 1 and B.
  EXPECT_NE(log.find("\"GET /a\\x1B[2Jb\" 404 "), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

TEST_F(PublishOpsTest, ACutDownloadResumesAgainstServe) {
  // Data that does not compress keeps the published copy large, so half of it is a real piece to
  // resume from.
  const std::string content = pck_test::Incompressible(300000, 5);
  WriteClient("big.bin", content);
  ASSERT_EQ(Release(kKey1).code, 0);
  ServeProcess serve(exe_, Server(), dir_.path());
  ASSERT_NE(serve.port(), 0) << serve.Log();
  const std::string copy_name = "element/YgBpAGcALgBiAGkAbgA=";
  const std::string copy = testing_util::ReadFileAt(Server(copy_name));

  httplib::Client http("127.0.0.1", serve.port());
  // A full GET despite the variable's name; its ETag is the validator used in the requests and in
  // the first case below.
  auto head = http.Get(("/" + copy_name).c_str());
  ASSERT_TRUE(head);
  const std::string etag = head->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());
  EXPECT_FALSE(head->get_header_value("Last-Modified").empty());
  EXPECT_EQ(head->get_header_value("Cache-Control"), "public, max-age=0, must-revalidate");
  // version.ini tells players whether there is an update, so it must not be kept by a cache, while
  // a copy may be kept if it is checked again. The query has no part in finding the file.
  auto version = http.Get("/version.ini?rand=1");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->get_header_value("Cache-Control"), "no-cache");
  auto not_modified = http.Get(("/" + copy_name).c_str(), {{"If-None-Match", etag}});
  ASSERT_TRUE(not_modified);
  EXPECT_EQ(not_modified->status, 304);
  auto beyond = http.Get(("/" + copy_name).c_str(), {{"Range", "bytes=99999999-"}});
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->status, 416);
  EXPECT_EQ(beyond->get_header_value("Content-Range"), "bytes */" + std::to_string(copy.size()));

  // The first half as a cut transfer leaves it: the bytes and the validator beside them.
  const std::string body_file = dir_.Child("cut.body");
  const size_t kept = copy.size() / 2;
  struct Case {
    const char* name;
    std::string validator;
    uint64_t resumed;
    const char* status;
  };
  // With the current ETag the transfer continues after the kept half. A validator that does not
  // match means the file was replaced, so the server sends the whole with 200 and the kept half is
  // dropped. The quote before each status closes the request in the log line.
  const Case cases[] = {
      {"same file", etag, kept, "\" 206 "},
      {"file replaced since", "\"0-0\"", 0, "\" 200 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, because the transfer before it may have finished this file and
    // its validator is removed below.
    testing_util::WriteFileAt(body_file, copy.substr(0, kept));
    net::WritePartialValidator(body_file, c.validator);
    {
      net::TransferPool pool(net::TransferPool::Options{});
      pool.SetBase(serve.BaseUrl());
      // Asked for with a backslash, as the launcher names its files; the server's log shows it as
      // /element/.
      pool.Add({1, "element\\YgBpAGcALgBiAGkAbgA=", body_file});
      std::optional<net::FetchResult> r;
      while (!r) r = pool.Take(1, std::chrono::milliseconds(50));
      ASSERT_TRUE(r->ok) << r->error;
      EXPECT_EQ(r->resumed_from, c.resumed);
      // A result may be in the file or in memory. In either case it must be the complete copy, so
      // the resumed half has to fit exactly onto the kept one.
      EXPECT_TRUE((r->in_file ? testing_util::ReadFileAt(body_file) : r->body) == copy);
    }
    net::DeletePartial(body_file);
    const std::string log = serve.Log();
    // The log also holds the requests made above, so the last one for a file under element/ is
    // picked out.
    const std::string last = log.substr(log.rfind("\"GET /element/"));
    EXPECT_NE(last.find(c.status), std::string::npos) << log;
    // The log counts what was sent and not the size of the file: for a copy of 300100 bytes of
    // which 150050 were kept, the resumed request says 150050.
    const std::string sent = std::to_string(copy.size() - c.resumed) + " bytes ";
    EXPECT_NE(last.find(sent), std::string::npos) << last;
    EXPECT_TRUE(
        std::regex_search(log, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ 127\.0\.0\.1 )")))
        << log;
    EXPECT_NE(last.find(" ms"), std::string::npos) << last;
  }
}

// The nginx configuration doc/operators.md gives serves a tree as serve does: the cache headers,
// validators and ranges, the icon endpoint, and no dot files.
TEST_F(PublishOpsTest, TheDocumentedNginxConfigurationServesTheTree) {
  if (std::system("command -v nginx >/dev/null 2>&1") != 0) GTEST_SKIP() << "no nginx";
  const char* source = std::getenv("LAUNCHER_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  // The configuration is taken from the manual itself, between its two marker comments. Moving or
  // renaming the markers there breaks this test, and changing the block changes what is tested.
  const std::string doc = testing_util::ReadFileAt(std::string(source) + "/doc/operators.md");
  const size_t begin = doc.find("# launcher-tree-begin"), end = doc.find("# launcher-tree-end");
  ASSERT_TRUE(begin != std::string::npos && end != std::string::npos && begin < end);
  const std::string locations = doc.substr(begin, end - begin);

  WriteClient("a.txt", pck_test::Incompressible(20000));
  ASSERT_EQ(Release(kKey1).code, 0);
  testing_util::WriteFileAt(Server("klan/f3"), "4");
  // Each path nginx writes to is placed in the test folder, so it can run without special rights
  // and leaves nothing elsewhere.
  const std::string d = dir_.path();
  const std::string conf = dir_.Child("nginx.conf"), out = dir_.Child("ngx.out");
  const std::string pid = dir_.Child("nginx.shellpid");
  std::optional<httplib::Client> found;
  std::string pid_text;
  for (int attempt = 0; attempt < 10 && !found; ++attempt) {
    // A port from 20000 to 49999. It may be taken, so up to ten are tried.
    const int port = 20000 + (std::rand() + attempt * 7919) % 30000;
    // With daemon and master_process off, nginx stays the one process the shell started. The id
    // from $! is then the one to kill.
    testing_util::WriteFileAt(
        conf, "daemon off; master_process off; worker_processes 1;\npid " + d +
                  "/nginx.pid; error_log " + d + "/nginx-error.log;\nevents {}\nhttp {\n" +
                  "access_log off; client_body_temp_path " + d + "/b; proxy_temp_path " + d +
                  "/p; fastcgi_temp_path " + d + "/f; uwsgi_temp_path " + d +
                  "/u; scgi_temp_path " + d + "/s;\nserver { listen 127.0.0.1:" +
                  std::to_string(port) + "; root " + Server() + ";\n" + locations + "}\n}\n");
    // Emptied first, or the "emerg" of an earlier attempt would be taken for a failure of this
    // one.
    testing_util::WriteFileAt(out, "");
    std::system(("nginx -p " + testing_util::ShellQuote(d) + " -c " +
                 testing_util::ShellQuote(conf) + " >" + testing_util::ShellQuote(out) +
                 " 2>&1 & echo $! >" + testing_util::ShellQuote(pid))
                    .c_str());
    pid_text = testing_util::ReadFileAt(pid);
    // Polled until it answers or reports a taken port: the only wait, bounded.
    for (int i = 0; i < 100; ++i) {
      httplib::Client probe("127.0.0.1", port);
      probe.set_connection_timeout(1);
      // Any HTTP answer counts, an error status included; the question is just whether nginx is
      // listening.
      if (probe.Get("/")) {
        found.emplace("127.0.0.1", port);
        break;
      }
      if (testing_util::ReadFileAt(out).find("emerg") != std::string::npos) {
        // nginx has ended by itself after such an error, so its id is forgotten and Stop will not
        // signal a process that no longer exists.
        pid_text.clear();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Declared ahead of the next ASSERT, which would otherwise leave the test with nginx running. It
  // holds a pointer to pid_text, which was declared earlier and so outlives it.
  struct Stop {
    std::string* pid;
    ~Stop() {
      if (!pid->empty()) std::system(("kill " + *pid).c_str());
    }
  } stop{&pid_text};
  ASSERT_TRUE(found) << testing_util::ReadFileAt(out);
  httplib::Client& http = *found;
  auto version = http.Get("/version.ini?rand=7");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200);
  EXPECT_EQ(version->get_header_value("Cache-Control"), "no-cache");
  const std::string copy = "/element/YQAuAHQAeAB0AA==";
  auto whole = http.Get((copy + "?rand=1").c_str());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->get_header_value("Cache-Control"), "public, max-age=0, must-revalidate");
  const std::string etag = whole->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());
  // Positions count from 0, so bytes=100- leaves out the first 100 bytes. If-Range with the
  // current ETag allows the 206; with an outdated one the whole file would come.
  auto part = http.Get(copy.c_str(), {{"Range", "bytes=100-"}, {"If-Range", etag}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_TRUE(part->body == whole->body.substr(100));
  // The address old clients use for icons: f=3 has to lead to klan/f3, written as "4" above.
  auto icon = http.Get("/klan/getfile.php?f=3&r=9");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->body, "4");
  EXPECT_EQ(icon->get_header_value("Cache-Control"), "no-cache");
  auto lock = http.Get("/.publish-lock");
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->status, 404);
}

// keygen prints the public key it wrote, resign what it signed; the new commands answer --help
// with their own usage.
TEST_F(PublishOpsTest, CommandsSayWhatTheyDid) {
  Result r = Run({"keygen", dir_.Child("k.pem"), dir_.Child("k.pub")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, testing_util::ReadFileAt(dir_.Child("k.pub")));
  // The printed text equals the file, so an operator can copy the key from the screen.
  EXPECT_EQ(r.out.size(), 45u) << r.out;  // 44 Base64 characters and the line end
  WriteClient("a.txt", "a");
  ASSERT_EQ(Release(kKey1, {"--sign-key", dir_.Child("k.pem")}).code, 0);
  r = Run({"resign", Server(), "--sign-key", dir_.Child("k.pem"), "--expires-days", "9"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Update 1 signed again by 1 key, valid until "), std::string::npos) << r.out;
  // The value is an address and a name with '=' between them. It replaces the server list, which
  // is kept in version.ini, so that file has to be rewritten and signed again too.
  r = Run({"resign", Server(), "--sign-key", dir_.Child("k.pem"), "--json", "--server",
           "http://mirror.example.org/=Mirror"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\"update\": 1, \"expires\": \"", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\"servers_replaced\": true, \"servers\": 1"), std::string::npos) << r.out;
  EXPECT_EQ(VersionIni()["UpdateServerHost_1"], "http://mirror.example.org/");

  const char* pcktool = std::getenv("PCKTOOL");
  struct Help {
    std::string exe, command;
  };
  std::vector<Help> helps = {{exe_, "status"}, {exe_, "icons"}, {exe_, "protect-key"}};
  // pcktool is optional here: without it, its help is left out and the rest of the test still
  // runs.
  if (pcktool != nullptr) helps.push_back({pcktool, "remove"});
  for (const Help& h : helps) {
    SCOPED_TRACE(h.command);
    r = testing_util::RunProgram(h.exe, {h.command, "--help"}, dir_.path());
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find(" " + h.command + " "), std::string::npos) << r.out;
  }
  r = Run({"--help"});
  EXPECT_NE(r.out.find("status SERVERDIR"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("icons SERVERDIR"), std::string::npos) << r.out;
}

// A launcher-only release killed before any of its renames is finished by the next run: the tree
// ends as an uninterrupted run leaves it, under the same update number.
TEST_F(PublishOpsTest, LauncherOnlyReleaseKilledAtAnyPointIsFinished) {
  // The method is that of the compaction test in pcktool: kill before the k-th rename, run again,
  // compare. Here the yardstick is a second tree on which the same release ran undisturbed.
  const char* kill_lib = std::getenv("KILL_AT_RENAME_LIB");
  if (kill_lib == nullptr) GTEST_SKIP() << "KILL_AT_RENAME_LIB is not set";
  MakeSigningKeyAndLauncher();
  WriteClient("a.txt", "a");
  ASSERT_EQ(Release(kKey1, LauncherArgs(2)).code, 0);
  testing_util::WriteFileAt(dir_.Child("lin/launcher"), pck_test::Incompressible(1000000, 11));
  const std::string before = dir_.Child("before"), reference = dir_.Child("reference");
  // before is the state each round starts from; reference receives the finished release of build
  // 3.
  fs::copy(Server(), before, fs::copy_options::recursive);
  fs::copy(Server(), reference, fs::copy_options::recursive);
  // Written out because Release always works on Server(), while this run has to go to the
  // reference tree.
  std::vector<std::string> args = {"release", reference, "--client", Client(), "--key", kKey1};
  const std::vector<std::string> launcher = LauncherArgs(3);
  args.insert(args.end(), launcher.begin(), launcher.end());
  ASSERT_EQ(Run(args).code, 0);
  // signed.ini carries its signing time: compare the rest, and it for what it binds.
  auto files_of = [](const std::string& root) {
    std::map<std::string, std::string> files = AllFiles(root);
    files.erase(".publish-lock");
    const std::string text = files["signed.ini"];
    files["signed.ini"] = text.substr(0, text.find("Expires="));
    return files;
  };
  const std::map<std::string, std::string> expected = files_of(reference);
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  // Options are separated by colons, so the caller's own settings stay in force with this one
  // added for the preloaded library.
  asan += ":verify_asan_link_order=0";
  bool finished = false;
  int kills = 0;
  for (int k = 1; k < 40 && !finished; ++k) {
    SCOPED_TRACE("killed before rename " + std::to_string(k));
    fs::remove_all(Server());
    fs::copy(before, Server(), fs::copy_options::recursive);
    std::vector<std::string> killed = {"LD_PRELOAD=" + std::string(kill_lib),
                                       "KILL_AT_RENAME=" + std::to_string(k),
                                       "ASAN_OPTIONS=" + asan,
                                       exe_,
                                       "release",
                                       Server(),
                                       "--client",
                                       Client(),
                                       "--key",
                                       kKey1};
    killed.insert(killed.end(), launcher.begin(), launcher.end());
    Result r = testing_util::RunProgram("env", killed, dir_.path());
    finished = r.code == 0;
    if (!finished) {
      ASSERT_EQ(r.code, 128 + SIGKILL) << r.err;
      ++kills;
      // The same build 3 again. It would be refused as not above the published build if the killed
      // run had already made it public, so the version number must be published last.
      r = Release(kKey1, LauncherArgs(3));
      ASSERT_EQ(r.code, 0) << r.err;
    }
    EXPECT_EQ(files_of(Server()), expected);
    EXPECT_EQ(VersionIni()["Version"], "1");
    EXPECT_EQ(VersionIni()["LauncherVer"], "3");
  }
  EXPECT_TRUE(finished);
  // Guards against a kill library that does nothing: the first round would then finish at once and
  // the loop would pass without one interrupted release.
  EXPECT_GE(kills, 4);  // the launcher, its signature, signed.ini and version.ini staged and moved
}

}  // namespace
