// The update run and the full check against signed update documents: a signed tree updates the
// client, and every forgery of the documents or lists is refused with its message while the
// client stays as it was.
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "pck/engine_state.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/ini_file.h"
#include "shell/server_list.h"
#include "shell/settings.h"
#include "testing/http_test_server.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/archive_templates.h"
#include "update/downloads.h"
#include "update/encode_path.h"
#include "update/game_launch_test_helper.h"
#include "update/http_client.h"
#include "update/list_file.h"
#include "update/md5.h"
#include "update/protect_key.h"
#include "update/sha256.h"
#include "update/signature.h"
#include "update/signed_document.h"
#include "update/signed_updates.h"
#include "update/test_signer.h"
#include "update/update_state.h"
#include "verify/commands.h"
#include "verify/update_run.h"

namespace verify {
namespace {

using shell::App;
using update_test::TestSigner;

// Each test gets its own temporary launcher folder and HTTP server. A test builds a Tree, may
// alter it after signing, serves it, runs the update and looks at the outcome, the red log lines
// and the files on disk.
class SignedUpdateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::ResetAppState();
    pck::ResetEngineState();
    App().LauncherDir = dir_.ProgramDir();
    shell::ResetServers();
    // The only update server is the test server; the list has to be filled before
    // ApplyCurrentServer picks from it.
    shell::Servers().ServerList = {{server_.BaseUrl(), "test"}};
    shell::ApplyCurrentServer();
    update::Updater().ArchiveTemplates.clear();
    pck::Engine().ProtectionEnabled = true;
    server_.Serve("/klan/getfile.php", "0");
    // The accepted document outlives a single run, so it is dropped here and again in TearDown;
    // otherwise one test's document could decide the next one's result.
    update::ResetAcceptedDocument();
    update::SetNoGameRunningForTesting();
  }
  void TearDown() override {
    update::IdHTTP().Disconnect();
    update::ResetAcceptedDocument();
    shell::ResetServers();
    shell::ResetAppState();
    pck::ResetEngineState();
    update::ResetUpdateState();  // transfer results and progress, the client's limits
    ResetCheckState();
  }

  // launcher.ini with the service's key trusted (unless `key` is empty).
  void WriteIni(const std::string& options, const std::string& key) {
    // The whole file is replaced, so values an earlier loop case stored, such as SignedVersion,
    // are gone. ReadStartupOptions must follow, since the settings are read from the file.
    dir_.WriteFile("launcher.ini", "[Options]\r\nGuildIconUrl=" + server_.BaseUrl() + "\r\n" +
                                       (key.empty() ? "" : "LauncherPublicKey=" + key + "\r\n") +
                                       options);
    shell::ReadStartupOptions();
  }

  // One list line: the escaped name, "=", and the MD5 of the plain content, not of the compressed
  // bytes that PublishFile serves.
  std::string Line(const std::string& name, const std::string& content) {
    return update::EscapeListName(name) + "=" + update::Md5Hex(content);
  }

  // The request path is built from the lower-cased name, so the case used in a test does not
  // matter to the server.
  void PublishFile(const std::string& name, const std::string& content) {
    server_.Serve("/element/" + update::ToUrlPath(update::EncodePath(platform::LowerCase(name))),
                  testing_util::ZlibCompress(content));
  }

  // A tree of update `version` whose lists are `lists` (name -> file bytes): the lists, their
  // index, and version.ini (signed by `signer` unless null) with `extra` lines.
  struct Tree {
    // An empty signature stands for an unsigned tree; Serve then answers 404 for it.
    std::string document, signature, index;
    std::map<std::string, std::string> lists;
  };
  // The tree is built from the bottom up: the bytes of each list are hashed into the index, the
  // index is hashed into the document, and the document is signed. Changing one layer afterwards
  // breaks the link above it. A negative `expires_in` gives a document that has already expired:
  // -60 means a minute ago.
  Tree MakeTree(int version, std::map<std::string, std::string> lists, const TestSigner* signer,
                int64_t expires_in = 86400, const std::string& extra = "") {
    Tree tree;
    tree.lists = std::move(lists);
    update::ListIndex index;
    for (const auto& [name, bytes] : tree.lists) index[name] = update::Sha256Hex(bytes);
    tree.index = update::FormatListIndex(index);
    tree.document = "Version=" + std::to_string(version) +
                    "\r\nProtectKey=" + update::EncodeProtectKey(record_, "v3Kx9Tq") + "\r\n" +
                    extra;
    // Without a signer the document has neither ListsHash nor Expires, so nothing ties the lists
    // to it.
    if (signer != nullptr) {
      tree.document += "ListsHash=" + update::Sha256Hex(tree.index) + "\r\nExpires=" +
                       update::FormatUtcTime(platform::UnixTimeNow() + expires_in) + "\r\n";
      // Signing comes last because the signature covers the whole text, with `extra`, the index
      // hash and the expiry time in it.
      tree.signature = signer->Sign(tree.document);
    }
    return tree;
  }
  void Serve(const Tree& tree) {
    server_.Serve("/version.ini", tree.document);
    // The 404 is set explicitly because the loops reuse one server: a signature served for an
    // earlier case would otherwise still be there.
    if (tree.signature.empty()) {
      server_.Serve("/version.ini.sig", "", 404);
    } else {
      server_.Serve("/version.ini.sig", tree.signature);
    }
    // The index and lists go out as they stand in the tree; no hash is worked out again, so what a
    // test changed after MakeTree reaches the client as a mismatch.
    server_.Serve("/lists.sha256", tree.index);
    for (const auto& [name, bytes] : tree.lists) server_.Serve("/" + name, bytes);
  }
  // Update 2 changes a.txt from "one" to "two".
  Tree UpdateTwo(const TestSigner* signer, int64_t expires_in = 86400) {
    // This also publishes a.txt as "two", so a test that wants other content on the server must
    // publish it after this call.
    PublishFile("a.txt", "two");
    return MakeTree(2,
                    {{"update2.list", update::EncodeListFile({Line("a.txt", "two")}, record_)},
                     {"md5files.list", update::EncodeListFile({Line("a.txt", "two")}, record_)}},
                    signer, expires_in);
  }

  bool RedContains(const std::string& text) const {
    for (const std::string& red : ui_.TextsIn(shell::kRed)) {
      if (red.find(text) != std::string::npos) return true;
    }
    return false;
  }

  testing_util::TempDir dir_;
  testing_util::RecordingUi ui_;
  testing_util::HttpTestServer server_;
  // One record both encodes the lists and goes into the document's ProtectKey, which keeps the two
  // in step.
  pck::ProtectKeyRec record_;
  // Tests that trust a key write that of service_ to launcher.ini; the key of stranger_ is never
  // written there.
  TestSigner service_, stranger_;
};

// Every case starts from the same signed update 2, and `forge` or the options make it
// unacceptable. The first case changes nothing and shows that the unaltered tree does install.
TEST_F(SignedUpdateRunTest, ForgedDocumentsAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    std::string options;
    std::function<void(Tree&)> forge;
    const char* red;  // nullptr: the update is installed
  };
  // In the second case "Version=2" starts the document, so find gives 0 and index 8 is the digit
  // after the eight characters of "Version=". The client is sent Version=3 under a signature made
  // for Version=2. The last three cases leave the tree alone and raise what the client already
  // has: an installed Version 3, another digest for Version 2, or a SignedVersion of 5.
  const Case cases[] = {
      {"signed release", "", [](Tree&) {}, nullptr},
      {"one byte of version.ini changed", "",
       [](Tree& t) { t.document[t.document.find("Version=2") + 8] = '3'; },
       update::kBadSignatureMsg},
      {"signature missing", "", [](Tree& t) { t.signature.clear(); }, update::kBadSignatureMsg},
      {"signed by another key", "", [this](Tree& t) { t.signature = stranger_.Sign(t.document); },
       update::kBadSignatureMsg},
      {"signature cut short", "", [](Tree& t) { t.signature.pop_back(); },
       update::kBadSignatureMsg},
      {"expired", "", [this](Tree& t) { t = UpdateTwo(&service_, -60); },
       update::kExpiredDocumentMsg},
      {"older than installed", "Version=3\r\n", [](Tree&) {}, update::kRollbackDocumentMsg},
      {"other content accepted before for this Version",
       "SignedVersion=2\r\nSignedDigest=" + std::string(64, 'A') + "\r\n", [](Tree&) {},
       update::kRollbackDocumentMsg},
      {"older signed document replayed after a newer one was seen", "SignedVersion=5\r\n",
       [](Tree&) {}, update::kRollbackDocumentMsg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case that sets Version itself keeps its value; the others get Version=1, which makes
    // update 2 newer. "SignedVersion=5" does not start with "Version=", so it gets the line as
    // well.
    WriteIni((c.options.starts_with("Version=") ? "" : "Version=1\r\n") + c.options,
             service_.PublicBase64());
    dir_.WriteFile("element/a.txt", "one");
    Tree tree = UpdateTwo(&service_);
    // Runs after signing, so the signature and hashes are still those of the original; only the
    // expired case builds a new tree.
    c.forge(tree);
    // The server's count runs on through all cases, and the first case does fetch the list, so
    // only the difference within one case tells anything.
    const size_t list_requests = server_.RequestCount("/update2.list");
    Serve(tree);
    const std::string ini_before = dir_.ReadFile("launcher.ini");
    ui_.fragments.clear();

    const UpdateOutcome outcome = rbutClick();
    if (c.red == nullptr) {
      EXPECT_EQ(outcome, UpdateOutcome::kUpdated) << ui_.LogText();
      EXPECT_EQ(dir_.ReadFile("element/a.txt"), "two");
      // The accepted version is stored, which is what later lets an older signed document be
      // refused.
      EXPECT_EQ(shell::ReadIniInteger(shell::kOptions, "SignedVersion", 0), 2);
      continue;
    }
    EXPECT_EQ(outcome, UpdateOutcome::kFailed);
    EXPECT_TRUE(RedContains(c.red)) << ui_.LogText();
    EXPECT_EQ(dir_.ReadFile("element/a.txt"), "one");
    EXPECT_EQ(dir_.ReadFile("launcher.ini"), ini_before);
    // The refusal comes before any list is asked for, not after a download.
    EXPECT_EQ(server_.RequestCount("/update2.list"), list_requests);
    EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + update::kSignatureFile));
  }
}

// Here the document and its signature are good and only the lists or the index are altered. The
// mismatch is handled like a failed download: the user is offered a retry, and giving up fails the
// run with nothing installed.
TEST_F(SignedUpdateRunTest, ListsThatDoNotMatchTheSignedDocumentAreFailedTransfers) {
  // Both lists are properly encoded with the same record, so they would decode without trouble;
  // only their hash gives them away.
  const std::string older_list = update::EncodeListFile({Line("a.txt", "one")}, record_);
  const std::string forged_list = update::EncodeListFile({Line("a.txt", "evil")}, record_);
  struct Case {
    const char* what;
    std::function<void(Tree&)> forge;
  } cases[] = {
      {"list replaced", [&](Tree& t) { t.lists["update2.list"] = forged_list; }},
      {"list swapped for an older one", [&](Tree& t) { t.lists["update2.list"] = older_list; }},
      {"index altered to match a forged list",
       [&](Tree& t) {
         // This index agrees with the forged list, but the signed document holds the hash of the
         // original index, so the altered index itself is refused.
         t.index = "update2.list=" + update::Sha256Hex(forged_list) + "\r\n";
         t.lists["update2.list"] = forged_list;
       }},
      {"index without the list", [](Tree& t) { t.index.clear(); }},
  };
  PublishFile("a.txt", "evil");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteIni("Version=1\r\n", service_.PublicBase64());
    dir_.WriteFile("element/a.txt", "one");
    Tree tree = UpdateTwo(&service_);
    // UpdateTwo has just published "two". With "evil" back on the server, a client that accepted
    // the forged list would find a file matching it, and the check of a.txt below would show it.
    PublishFile("a.txt", "evil");
    c.forge(tree);
    Serve(tree);
    ui_.fragments.clear();
    ui_.retry_dialogs_shown.clear();
    ui_.retry_answers = {true};  // one retry: the same forgery again, then given up

    EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
    // The first failure asks and is answered with a retry; the second asks again and ends the run.
    EXPECT_EQ(ui_.retry_dialogs_shown.size(), 2u);
    EXPECT_TRUE(RedContains(update::kListMismatchText)) << ui_.LogText();
    EXPECT_EQ(dir_.ReadFile("element/a.txt"), "one");
    EXPECT_EQ(shell::ReadIniInteger(shell::kOptions, "Version", 0), 1);
  }
}

// An unsigned tree is refused only when there is a key and signatures are required, which is the
// default. With no key the requirement has no effect.
TEST_F(SignedUpdateRunTest, UnsignedTreesWorkWithoutAKeyOrWithSignaturesNotRequired) {
  struct Case {
    const char* what;
    std::string key;
    std::string options;
    bool installed;
  } cases[] = {
      {"no trusted key", "", "", true},
      {"key, signatures not required", service_.PublicBase64(), "RequireSignedUpdates=0\r\n", true},
      {"key, signatures required by default", service_.PublicBase64(), "", false},
      {"no key, signatures required: nothing to verify with", "", "RequireSignedUpdates=1\r\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteIni("Version=1\r\n" + c.options, c.key);
    dir_.WriteFile("element/a.txt", "one");
    Serve(UpdateTwo(nullptr));
    ui_.fragments.clear();
    EXPECT_EQ(rbutClick(), c.installed ? UpdateOutcome::kUpdated : UpdateOutcome::kFailed)
        << ui_.LogText();
    EXPECT_EQ(dir_.ReadFile("element/a.txt"), c.installed ? "two" : "one");
  }
  // Covers all four cases: an unsigned document has no ListsHash, so the index is not even
  // requested.
  EXPECT_EQ(server_.RequestCount("/lists.sha256"), 0u);
  // A document that claims a signature is verified when a key is present, required or not.
  WriteIni("Version=1\r\nRequireSignedUpdates=0\r\n", service_.PublicBase64());
  dir_.WriteFile("element/a.txt", "one");
  Tree tree = UpdateTwo(&service_);
  // The signature itself is well formed but made with a key the client does not have.
  tree.signature = stranger_.Sign(tree.document);
  Serve(tree);
  EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
  EXPECT_TRUE(RedContains(update::kBadSignatureMsg)) << ui_.LogText();
}

// The full check reads md5files.list, a different list from the one the update run installs from,
// and must hold it to the same signed document.
TEST_F(SignedUpdateRunTest, FullCheckListIsBoundToTheSignedDocument) {
  WriteIni("Version=2\r\n", service_.PublicBase64());
  dir_.WriteFile("element/a.txt", "one");
  Tree tree = UpdateTwo(&service_);
  Serve(tree);
  // Version 2 is both installed and offered, so nothing is installed and a.txt stays "one"
  // although the list says "two". That leaves the difference for the full check to find.
  ASSERT_EQ(UpdateRun(), UpdateOutcome::kUpToDate) << ui_.LogText();

  const std::string good = tree.lists["md5files.list"];
  server_.Serve("/md5files.list", update::EncodeListFile({Line("a.txt", "evil")}, record_));
  PublishFile("a.txt", "evil");
  // Gives up at the first retry dialog, since the forged list would come again.
  ui_.default_retry = false;
  EXPECT_FALSE(CheckButClick());
  EXPECT_TRUE(RedContains(update::kListMismatchText)) << ui_.LogText();
  EXPECT_EQ(dir_.ReadFile("element/a.txt"), "one");

  // With the original list back, the check passes without another update run and repairs a.txt.
  server_.Serve("/md5files.list", good);
  PublishFile("a.txt", "two");
  EXPECT_TRUE(CheckButClick()) << ui_.LogText();
  EXPECT_EQ(dir_.ReadFile("element/a.txt"), "two");
}

// Follows a change of signing key: the new key is refused, then announced in a document signed by
// the old one, then accepted alone.
TEST_F(SignedUpdateRunTest, AnnouncedNextKeyIsTrustedFromThenOn) {
  TestSigner next;
  WriteIni("Version=1\r\n", service_.PublicBase64());
  dir_.WriteFile("element/a.txt", "one");
  // Before it is announced the new key is not trusted.
  Tree by_next = UpdateTwo(&next);
  Serve(by_next);
  EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
  EXPECT_TRUE(RedContains(update::kBadSignatureMsg)) << ui_.LogText();

  // Update 2, signed by the old key, announces the new one.
  PublishFile("a.txt", "two");
  Tree announcing =
      MakeTree(2, {{"update2.list", update::EncodeListFile({Line("a.txt", "two")}, record_)}},
               &service_, 86400, "NextSignKey=" + next.PublicBase64() + "\r\n");
  Serve(announcing);
  ASSERT_EQ(rbutClick(), UpdateOutcome::kUpdated) << ui_.LogText();
  // The announced key is added after the old one and does not replace it.
  EXPECT_EQ(update::TrustedSigningKeys(),
            (std::vector<std::string>{service_.PublicBase64(), next.PublicBase64()}));

  // Update 3 is signed by the new key alone.
  PublishFile("a.txt", "three");
  Serve(MakeTree(3,
                 {{"update2.list", announcing.lists["update2.list"]},
                  {"update3.list", update::EncodeListFile({Line("a.txt", "three")}, record_)}},
                 &next));
  ui_.fragments.clear();
  EXPECT_EQ(rbutClick(), UpdateOutcome::kUpdated) << ui_.LogText();
  EXPECT_EQ(dir_.ReadFile("element/a.txt"), "three");
  // A key nobody announced still is not.
  Serve(MakeTree(3, {}, &stranger_));
  // Version 3 is already installed, so the version alone would give kUpToDate; kFailed shows that
  // the document is refused even when there is nothing to install.
  EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
}

}  // namespace
}  // namespace verify
