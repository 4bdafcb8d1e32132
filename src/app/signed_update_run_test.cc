// The update run and the full check against signed update documents: a signed tree updates the
// client, and every forgery of the documents or lists is refused with its message while the
// client stays as it was.
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/update_run.h"
#include "check/client_test_helper.h"
#include "net/downloads.h"
#include "net/http_client.h"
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
#include "update/encode_path.h"
#include "update/game_launch_test_helper.h"
#include "update/list_file.h"
#include "update/md5.h"
#include "update/protect_key.h"
#include "update/self_update.h"
#include "update/self_update_test_helper.h"
#include "update/sha256.h"
#include "update/signature.h"
#include "update/signed_document.h"
#include "update/signed_release.h"
#include "update/signed_updates.h"
#include "update/test_signer.h"
#include "update/update_state.h"

namespace verify {
namespace {

using shell::App;
using update_test::TestSigner;

// Runs updates against a local HTTP server that serves trees built and signed in memory. A test
// usually writes launcher.ini, builds a Tree, alters some of its parts, serves it and starts a
// run, then compares the client's files, the settings and the red log lines. Two signed forms are
// covered: version.ini with a separate signature file, and a plain version.ini bound by
// signed.ini.
class SignedUpdateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartUpdateClient(dir_, server_, {});
    // The accepted document lives outside the fixture, so one left by an earlier test must be
    // dropped before this test's first run.
    update::ResetAcceptedDocument();
  }
  void TearDown() override {
    update::ResetAcceptedDocument();
    test::EndClient();
  }

  // launcher.ini with the service's key trusted (unless `key` is empty).
  void WriteIni(const std::string& options, const std::string& key) {
    // The options go at the end of the [Options] section and must be complete lines ending in
    // \r\n. The file is replaced as a whole, so nothing a previous case recorded, such as
    // SignedVersion, survives.
    dir_.WriteFile("launcher.ini", "[Options]\r\nGuildIconUrl=" + server_.BaseUrl() + "\r\n" +
                                       (key.empty() ? "" : "LauncherPublicKey=" + key + "\r\n") +
                                       options);
    // The settings are read again at once, so that the next run works with the file just written.
    shell::ReadStartupOptions();
  }

  static std::string Line(const std::string& name, const std::string& content) {
    return test::Line(name, content);
  }

  void PublishFile(const std::string& name, const std::string& content) {
    test::Publish(server_, name, content);
  }

  // A tree of update `version` whose lists are `lists` (name -> file bytes): the lists, their
  // index, and version.ini (signed by `signer` unless null) with `extra` lines.
  struct Tree {
    // The parts are kept as separate bytes so that a test can alter one and leave the others as
    // they were signed. An empty signature is served as 404.
    std::string document, signature, index;
    std::map<std::string, std::string> lists;
    std::string release;  // signed.ini; empty: not published
  };
  // Builds from the inside out: the lists are hashed into the index, the index into the document,
  // and the document is signed last. Changing a part afterwards therefore breaks the link above
  // it. A negative expires_in gives a document that is already out of date.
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
    // Without a signer the document gets neither ListsHash nor Expires, so nothing ties the lists
    // to it.
    if (signer != nullptr) {
      tree.document += "ListsHash=" + update::Sha256Hex(tree.index) + "\r\nExpires=" +
                       update::FormatUtcTime(platform::UnixTimeNow() + expires_in) + "\r\n";
      // Signed after the last line is added, so the signature covers `extra`, ListsHash and
      // Expires too.
      tree.signature = signer->Sign(tree.document);
    }
    return tree;
  }
  // The same tree in today's form: version.ini as an unsigned server writes it and signed.ini
  // beside it (signed by `signer`), binding it, the lists and `launchers` (file name -> build and
  // the bytes bound).
  using Launchers = std::map<std::string, std::pair<int, std::string>>;
  Tree MakeReleaseTree(int version, std::map<std::string, std::string> lists,
                       const TestSigner& signer, int64_t expires_in = 86400,
                       const std::string& extra = "", const Launchers& launchers = {}) {
    // The null signer keeps version.ini plain, which is why the expiry passed here is not used;
    // the real one goes into the release below.
    Tree tree = MakeTree(version, std::move(lists), nullptr, 0, extra);
    update::SignedRelease release;
    // Taken over the finished version.ini, including `extra`, so any later edit of that text no
    // longer matches signed.ini.
    release.version_hash = update::Sha256Hex(tree.document);
    release.lists_hash = update::Sha256Hex(tree.index);
    release.expires = platform::UnixTimeNow() + expires_in;
    for (const auto& [name, file] : launchers) {
      release.launchers[name] = {file.first, update::Sha256Hex(file.second)};
    }
    tree.release = SignRelease(update::FormatSignedRelease(release), signer);
    return tree;
  }
  // Unlike version.ini.sig, the signature travels in the same file, after the content it covers.
  // To sign altered content again, a test first cuts the text at "Signature=".
  static std::string SignRelease(const std::string& content, const TestSigner& signer) {
    return update::AppendSignatures(content, signer.Sign(content));
  }
  // Missing parts are served as 404 explicitly, because the server is shared by the cases of a
  // test and would otherwise still answer with the file of an earlier tree.
  void Serve(const Tree& tree) {
    if (tree.release.empty()) {
      server_.Serve("/signed.ini", "", 404);
    } else {
      server_.Serve("/signed.ini", tree.release);
    }
    server_.Serve("/version.ini", tree.document);
    if (tree.signature.empty()) {
      server_.Serve("/version.ini.sig", "", 404);
    } else {
      server_.Serve("/version.ini.sig", tree.signature);
    }
    server_.Serve("/lists.sha256", tree.index);
    for (const auto& [name, bytes] : tree.lists) server_.Serve("/" + name, bytes);
  }
  // Update 2 changes a.txt from "one" to "two".
  std::map<std::string, std::string> UpdateTwoLists() {
    // A side effect to keep in mind: building the lists also publishes a.txt as "two", replacing
    // whatever was served under that name. A test that wants other content must publish it after
    // this call.
    PublishFile("a.txt", "two");
    return {{"update2.list", update::EncodeListFile({Line("a.txt", "two")}, record_)},
            {"md5files.list", update::EncodeListFile({Line("a.txt", "two")}, record_)}};
  }
  // Update 2 in the earlier form, with version.ini.sig; MakeReleaseTree with UpdateTwoLists gives
  // the same update in the signed.ini form.
  Tree UpdateTwo(const TestSigner* signer, int64_t expires_in = 86400) {
    return MakeTree(2, UpdateTwoLists(), signer, expires_in);
  }

  // Looks at the red text alone, so a message logged in another colour does not count as a refusal
  // shown to the player.
  bool RedContains(const std::string& text) const {
    for (const std::string& red : ui_.TextsIn(shell::kRed)) {
      if (red.find(text) != std::string::npos) return true;
    }
    return false;
  }

  testing_util::TempDir dir_;
  testing_util::RecordingUi ui_;
  testing_util::HttpTestServer server_;
  pck::ProtectKeyRec record_;
  // service_ is the key the tests write to launcher.ini. stranger_ makes equally well-formed
  // signatures, but its key is not put there, so a refusal of it is about trust and not format.
  TestSigner service_, stranger_;
};

// Covers the earlier form. The first row is the control: the same tree, unaltered, must install,
// which shows that the other rows fail because of their one alteration.
TEST_F(SignedUpdateRunTest, ForgedDocumentsAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    std::string options;
    std::function<void(Tree&)> forge;
    const char* red;  // nullptr: the update is installed
  };
  // The changed byte is the version digit: "Version=" has 8 characters, so the position found plus
  // 8 is the '2', which becomes '3'. The rollback rows leave the tree alone and put the conflict
  // in the options instead, as a newer Version or SignedVersion, or as another digest for version
  // 2.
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
    // A case that names its own Version must not get a second one. "SignedVersion=" does not start
    // with "Version=", so those rows still begin at Version 1.
    WriteIni((c.options.starts_with("Version=") ? "" : "Version=1\r\n") + c.options,
             service_.PublicBase64());
    dir_.WriteFile("element/a.txt", "one");
    Tree tree = UpdateTwo(&service_);
    c.forge(tree);
    // The server counts requests over the whole test, and the control row has already fetched this
    // list, so only the difference across this run means anything.
    const size_t list_requests = server_.RequestCount("/update2.list");
    Serve(tree);
    const std::string ini_before = dir_.ReadFile("launcher.ini");
    ui_.fragments.clear();

    const UpdateOutcome outcome = rbutClick();
    if (c.red == nullptr) {
      EXPECT_EQ(outcome, UpdateOutcome::kUpdated) << ui_.LogText();
      EXPECT_EQ(dir_.ReadFile("element/a.txt"), "two");
      // An accepted document leaves its version in the settings, which is what later rollback
      // checks compare with.
      EXPECT_EQ(shell::ReadIniInteger(shell::kOptions, "SignedVersion", 0), 2);
      continue;
    }
    EXPECT_EQ(outcome, UpdateOutcome::kFailed);
    EXPECT_TRUE(RedContains(c.red)) << ui_.LogText();
    EXPECT_EQ(dir_.ReadFile("element/a.txt"), "one");
    // Compared byte for byte: a refused document must not raise Version, nor leave a SignedVersion
    // or digest that would affect the next run.
    EXPECT_EQ(dir_.ReadFile("launcher.ini"), ini_before);
    // The refusal comes before any list is asked for, so an unverified document cannot lead to
    // further downloads of update lists.
    EXPECT_EQ(server_.RequestCount("/update2.list"), list_requests);
    EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + update::kSignatureFile));
  }
}

TEST_F(SignedUpdateRunTest, ListsThatDoNotMatchTheSignedDocumentAreFailedTransfers) {
  // Both substitute lists are properly encoded and would decode well. Only their hashes are wrong,
  // so the refusal has to come from the comparison with the index.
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
         // The forged list now agrees with the index, but the index no longer agrees with the
         // ListsHash that was signed, so the forgery is caught one level higher.
         t.index = "update2.list=" + update::Sha256Hex(forged_list) + "\r\n";
         t.lists["update2.list"] = forged_list;
       }},
      {"index without the list", [](Tree& t) { t.index.clear(); }},
  };
  PublishFile("a.txt", "evil");
  // Both signed forms must guard the lists alike, so each forgery is tried once with
  // version.ini.sig and once with signed.ini.
  for (const bool release_form : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (release_form ? " (signed.ini)" : " (earlier form)"));
      WriteIni("Version=1\r\n", service_.PublicBase64());
      dir_.WriteFile("element/a.txt", "one");
      Tree tree =
          release_form ? MakeReleaseTree(2, UpdateTwoLists(), service_) : UpdateTwo(&service_);
      // Building the tree has just published "two" again. The forged content must really be on
      // offer, or a.txt could stay unchanged merely because its download did not match.
      PublishFile("a.txt", "evil");
      c.forge(tree);
      Serve(tree);
      ui_.fragments.clear();
      ui_.retry_dialogs_shown.clear();
      ui_.retry_answers = {true};  // one retry: the same forgery again, then given up

      EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
      // The first dialog is answered with a retry, which fetches the same bytes and fails again;
      // the second ends the run.
      EXPECT_EQ(ui_.retry_dialogs_shown.size(), 2u);
      EXPECT_TRUE(RedContains(update::kListMismatchText)) << ui_.LogText();
      // The transfer itself worked, so the player must read about the mismatch and not about a
      // lost connection.
      EXPECT_FALSE(RedContains("Ошибка соединения с сервером обновлений.")) << ui_.LogText();
      EXPECT_EQ(dir_.ReadFile("element/a.txt"), "one");
      EXPECT_EQ(shell::ReadIniInteger(shell::kOptions, "Version", 0), 1);
    }
}

// An unsigned tree is refused only when a key is present and signatures are required, which is the
// default once there is a key. Requiring signatures without a key has no effect.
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
    // The null signer leaves out the signature and ListsHash, and Serve answers 404 for both
    // signature files.
    Serve(UpdateTwo(nullptr));
    ui_.fragments.clear();
    EXPECT_EQ(rbutClick(), c.installed ? UpdateOutcome::kUpdated : UpdateOutcome::kFailed)
        << ui_.LogText();
    EXPECT_EQ(dir_.ReadFile("element/a.txt"), c.installed ? "two" : "one");
  }
  // With no ListsHash in the document there is nothing to compare the index with, so it is not
  // requested, although Serve publishes it.
  EXPECT_EQ(server_.RequestCount("/lists.sha256"), 0u);
  // A document that claims a signature is verified when a key is present, required or not.
  WriteIni("Version=1\r\nRequireSignedUpdates=0\r\n", service_.PublicBase64());
  dir_.WriteFile("element/a.txt", "one");
  Tree tree = UpdateTwo(&service_);
  // RequireSignedUpdates=0 lets a missing signature pass, not a wrong one: this tree fails where
  // the unsigned one was installed with the same settings.
  tree.signature = stranger_.Sign(tree.document);
  Serve(tree);
  EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
  EXPECT_TRUE(RedContains(update::kBadSignatureMsg)) << ui_.LogText();
}

TEST_F(SignedUpdateRunTest, FullCheckListIsBoundToTheSignedDocument) {
  // The client is already at the tree's version while a.txt is still old, so the update run
  // changes nothing and the repair is left to the full check.
  WriteIni("Version=2\r\n", service_.PublicBase64());
  dir_.WriteFile("element/a.txt", "one");
  Tree tree = UpdateTwo(&service_);
  Serve(tree);
  // Needed first: this run reads and accepts the signed document, and the check that follows holds
  // its list against that document's hashes.
  ASSERT_EQ(UpdateRun(), UpdateOutcome::kUpToDate) << ui_.LogText();

  const std::string good = tree.lists["md5files.list"];
  // Only the list is swapped; the index on the server stays the signed one, so the hash recorded
  // there for md5files.list no longer fits.
  server_.Serve("/md5files.list", update::EncodeListFile({Line("a.txt", "evil")}, record_));
  PublishFile("a.txt", "evil");
  ui_.default_retry = false;
  EXPECT_FALSE(CheckButClick());
  EXPECT_TRUE(RedContains(update::kListMismatchText)) << ui_.LogText();
  EXPECT_FALSE(RedContains("Ошибка соединения с сервером обновлений.")) << ui_.LogText();
  EXPECT_EQ(dir_.ReadFile("element/a.txt"), "one");

  // Putting back the original bytes is enough for the check to pass, so the earlier refusal leaves
  // nothing behind that blocks a later one.
  server_.Serve("/md5files.list", good);
  PublishFile("a.txt", "two");
  EXPECT_TRUE(CheckButClick()) << ui_.LogText();
  EXPECT_EQ(dir_.ReadFile("element/a.txt"), "two");
}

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
  // The announcement is passed as `extra`, so it stands inside the text signed by the old key.
  // Trust in the new key thus rests on the key already trusted.
  Tree announcing =
      MakeTree(2, {{"update2.list", update::EncodeListFile({Line("a.txt", "two")}, record_)}},
               &service_, 86400, "NextSignKey=" + next.PublicBase64() + "\r\n");
  Serve(announcing);
  ASSERT_EQ(rbutClick(), UpdateOutcome::kUpdated) << ui_.LogText();
  // The new key is added after the old one and does not replace it, so documents signed by either
  // are accepted.
  EXPECT_EQ(update::TrustedSigningKeys(),
            (std::vector<std::string>{service_.PublicBase64(), next.PublicBase64()}));

  // Update 3 is signed by the new key alone.
  PublishFile("a.txt", "three");
  // The client stands at version 2 and is brought to 3 by update3.list. The update 2 list is
  // carried over unchanged, so that the index names both.
  Serve(MakeTree(3,
                 {{"update2.list", announcing.lists["update2.list"]},
                  {"update3.list", update::EncodeListFile({Line("a.txt", "three")}, record_)}},
                 &next));
  ui_.fragments.clear();
  EXPECT_EQ(rbutClick(), UpdateOutcome::kUpdated) << ui_.LogText();
  EXPECT_EQ(dir_.ReadFile("element/a.txt"), "three");
  // A key nobody announced still is not.
  Serve(MakeTree(3, {}, &stranger_));
  EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
}

// The same checks for the signed.ini form, where version.ini has no signature of its own and is
// protected by the hash in signed.ini. Again the unaltered tree comes first as the control.
TEST_F(SignedUpdateRunTest, SignedReleaseBindsThePlainVersionDocument) {
  TestSigner& key = service_;
  struct Case {
    const char* what;
    std::string options;
    std::function<void(Tree&)> forge;
    const char* red;  // nullptr: the update is installed
  };
  // A digest of the right length that cannot belong to these lists, recorded for the very version
  // being offered. The line end is missing here and is added where the string is used.
  const std::string other_lists = "SignedVersion=2\r\nSignedReleaseDigest=" + std::string(64, 'A');
  // In the changed-hash row, "ListsHash=" has 10 characters, so the altered byte is the first
  // digit of the hash. XOR with 1 flips its lowest bit, for example '4' to '5', so the byte
  // differs whatever the digit was.
  const Case cases[] = {
      {"signed release", "", [](Tree&) {}, nullptr},
      {"a server list added to version.ini", "",
       [](Tree& t) {
         // Added after signed.ini was made, so the text no longer has the version_hash bound
         // there, though signed.ini itself still verifies.
         t.document += "UpdateServersCount=1\r\nUpdateServerHost_1=http://evil.example/\r\n";
       },
       update::kBadSignatureMsg},
      {"signed.ini missing", "", [](Tree& t) { t.release.clear(); }, update::kBadSignatureMsg},
      {"signed by another key", "",
       [this](Tree& t) {
         // The old signature is cut off and the identical content signed by the stranger, so the
         // key is the only difference from the good release.
         t.release = SignRelease(t.release.substr(0, t.release.find("Signature=")), stranger_);
       },
       update::kBadSignatureMsg},
      {"a bound hash changed after signing", "",
       [](Tree& t) { t.release[t.release.find("ListsHash=") + 10] ^= 1; },
       update::kBadSignatureMsg},
      {"a line this launcher does not know, signed", "",
       [&](Tree& t) {
         // The extra line is covered by a good signature from the trusted key, so the refusal is
         // about the unknown line. That gives the malformed message, not the bad signature one.
         t.release =
             SignRelease(t.release.substr(0, t.release.find("Signature=")) + "Mirror=x\r\n", key);
       },
       update::kMalformedDocumentMsg},
      {"expired", "", [&](Tree& t) { t = MakeReleaseTree(2, UpdateTwoLists(), key, -60); },
       update::kExpiredDocumentMsg},
      {"older than installed", "Version=3\r\n", [](Tree&) {}, update::kRollbackDocumentMsg},
      {"other lists accepted before for this Version", other_lists + "\r\n", [](Tree&) {},
       update::kRollbackDocumentMsg},
      {"a digest of the earlier form for this Version does not count against it",
       "SignedVersion=2\r\nSignedDigest=" + std::string(64, 'A') + "\r\n", [](Tree&) {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteIni((c.options.starts_with("Version=") ? "" : "Version=1\r\n") + c.options,
             key.PublicBase64());
    dir_.WriteFile("element/a.txt", "one");
    Tree tree = MakeReleaseTree(2, UpdateTwoLists(), key);
    c.forge(tree);
    const size_t list_requests = server_.RequestCount("/update2.list");
    Serve(tree);
    const std::string ini_before = dir_.ReadFile("launcher.ini");
    ui_.fragments.clear();

    const UpdateOutcome outcome = rbutClick();
    // Checked before the two outcomes part, since the downloaded signed.ini must be gone after a
    // successful run as well as after a refusal.
    EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + update::kSignedReleaseFile));
    if (c.red == nullptr) {
      EXPECT_EQ(outcome, UpdateOutcome::kUpdated) << ui_.LogText();
      EXPECT_EQ(dir_.ReadFile("element/a.txt"), "two");
      EXPECT_EQ(shell::ReadIniInteger(shell::kOptions, "SignedVersion", 0), 2);
      // The recorded digest is made from the version and the hash of the index. It therefore
      // identifies the lists accepted for a version, not the rest of version.ini.
      EXPECT_EQ(shell::ReadIniString(shell::kOptions, "SignedReleaseDigest", ""),
                update::SignedReleaseDigest(2, update::Sha256Hex(tree.index)));
      continue;
    }
    EXPECT_EQ(outcome, UpdateOutcome::kFailed);
    EXPECT_TRUE(RedContains(c.red)) << ui_.LogText();
    EXPECT_EQ(dir_.ReadFile("element/a.txt"), "one");
    EXPECT_EQ(dir_.ReadFile("launcher.ini"), ini_before);
    EXPECT_EQ(server_.RequestCount("/update2.list"), list_requests);
  }
}

// A launcher file is installed only when it is the one the signed release binds, for a build
// above the launcher's own, and the build recorded is the one verified.
TEST_F(SignedUpdateRunTest, SignedReleaseBindsTheLauncherFileAndItsBuild) {
  const std::string name = platform::LauncherFileName();
  // Both are exactly kMinLauncherSize bytes long and differ only in their fill character, so size
  // cannot tell them apart and the hash has to.
  const std::string build4(update::kMinLauncherSize, '4'), build5(update::kMinLauncherSize, '5');
  struct Case {
    const char* what;
    Launchers bound;
    std::string served;
    int launcher_ver;
    bool fetched;
    bool installed;
    int recorded;  // Options/LauncherBuild afterwards (3: none written)
  };
  // The launcher's own build counts as 3 here. Build 5 is above it and is fetched, then installed
  // only if the bytes match; a bound build 3 is not above it, so LauncherVer=9 does not cause a
  // fetch. In the last row the release names another file, which leaves nothing to install on this
  // platform.
  const Case cases[] = {
      {"an older signed launcher served while build 5 is bound",
       {{name, {5, build5}}},
       build4,
       5,
       true,
       false,
       3},
      {"the bound build is recorded, not LauncherVer",
       {{name, {5, build5}}},
       build5,
       9,
       true,
       true,
       5},
      {"a bound build not above the launcher's own is never fetched",
       {{name, {3, build4}}},
       build4,
       9,
       false,
       false,
       3},
      {"no file bound for this platform",
       {{"other-launcher", {9, build5}}},
       build5,
       9,
       false,
       false,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteIni("Version=1\r\n", service_.PublicBase64());
    dir_.WriteFile("element/a.txt", "one");
    dir_.WriteFile(name, "old launcher");
    // LauncherVer goes into the plain version.ini, so a case can announce one build there and bind
    // another in signed.ini.
    Serve(MakeReleaseTree(2, UpdateTwoLists(), service_, 86400,
                          "LauncherVer=" + std::to_string(c.launcher_ver) + "\r\n", c.bound));
    // Whatever is served carries a valid signature of its own.
    server_.Serve("/" + name, c.served);
    // With this signature valid for the served bytes, the first case can be refused only because
    // build4 does not have the hash bound for build 5.
    server_.Serve("/" + name + ".sig", service_.Sign(c.served));
    const size_t fetches = server_.RequestCount("/" + name);
    ui_.fragments.clear();

    const UpdateOutcome outcome = UpdateRun(false);
    EXPECT_EQ(server_.RequestCount("/" + name) - fetches, c.fetched ? 1u : 0u);
    EXPECT_EQ(dir_.ReadFile(name), c.installed ? c.served : "old launcher");
    // The default of 3 stands for a missing entry, as WriteIni has just rewritten the file without
    // LauncherBuild.
    EXPECT_EQ(shell::ReadIniInteger(shell::kOptions, "LauncherBuild", 3), c.recorded);
    // The download is kept under ".new" until it is installed or refused; neither ending may leave
    // it behind.
    EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + name + ".new"));
    if (c.fetched && !c.installed) {
      EXPECT_EQ(outcome, UpdateOutcome::kFailed);
      EXPECT_TRUE(ui_.LogContains("Получение обновления лаунчера...ошибка")) << ui_.LogText();
    } else {
      // No launcher to install, or installed without a restart: the client's update goes on.
      EXPECT_EQ(outcome, UpdateOutcome::kUpdated) << ui_.LogText();
      EXPECT_EQ(dir_.ReadFile("element/a.txt"), "two");
    }
    // Clears the replaced launcher that an installing case may leave under ".old", so the next
    // case starts from the same folder.
    platform::DeleteFile(dir_.ProgramDir() + name + ".old");
  }
}

// Without a trusted key nothing could verify a downloaded launcher: it is not fetched, the log
// says so once, and the client is updated.
TEST_F(SignedUpdateRunTest, WithoutATrustedKeyAPublishedLauncherIsNotedOnceAndTheRunGoesOn) {
  const std::string name = platform::LauncherFileName();
  const std::string launcher(update::kMinLauncherSize, 'L');
  server_.Serve("/" + name, launcher);
  server_.Serve("/" + name + ".sig", service_.Sign(launcher));
  // The empty key makes WriteIni leave out LauncherPublicKey. The launcher on the server is
  // correctly signed, but the client has no key to check it with.
  WriteIni("Version=1\r\n", "");
  dir_.WriteFile("element/a.txt", "one");
  dir_.WriteFile(name, "old launcher");
  Serve(MakeTree(2, UpdateTwoLists(), nullptr, 0, "LauncherVer=9\r\n"));

  EXPECT_EQ(rbutClick(), UpdateOutcome::kUpdated) << ui_.LogText();
  EXPECT_EQ(dir_.ReadFile("element/a.txt"), "two");
  EXPECT_EQ(rbutClick(), UpdateOutcome::kUpToDate) << ui_.LogText();
  EXPECT_EQ(server_.RequestCount("/" + name), 0u);
  EXPECT_EQ(dir_.ReadFile(name), "old launcher");
  // The log is not cleared between the two runs, so this text holds both, and the second search
  // shows that the up-to-date run did not repeat the note.
  const std::string log = ui_.LogText();
  const size_t first = log.find(update::kUnverifiableLauncherMsg);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(update::kUnverifiableLauncherMsg, first + 1), std::string::npos) << log;
  EXPECT_FALSE(ui_.LogContains("Получение обновления лаунчера"));
}

// A launcher download that cannot be verified is never left on disk, whichever transfer failed.
TEST_F(SignedUpdateRunTest, AnUnverifiedLauncherDownloadIsAlwaysRemoved) {
  const std::string name = platform::LauncherFileName();
  const std::string launcher(update::kMinLauncherSize, 'L');
  // The launcher and its signature are two transfers. Each row lets one succeed and the other
  // fail, so there may be a file on disk to remove when the run gives up.
  struct Case {
    const char* what;
    int launcher_status, signature_status;
  } cases[] = {
      {"the signature's download fails", 200, 404},
      {"the launcher's download fails", 500, 200},
  };
  // A failed transfer is then given up at the first question and not tried again.
  ui_.default_retry = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tree is unsigned, so with a key present the requirement has to be switched off, or the
    // run would stop at version.ini and never reach the launcher.
    WriteIni("Version=1\r\nRequireSignedUpdates=0\r\n", service_.PublicBase64());
    dir_.WriteFile(name, "old launcher");
    Serve(MakeTree(2, UpdateTwoLists(), nullptr, 0, "LauncherVer=9\r\n"));
    server_.Serve("/" + name, launcher, c.launcher_status);
    server_.Serve("/" + name + ".sig", service_.Sign(launcher), c.signature_status);
    // The failed launcher download ends the run as failed, unlike the case with no key, where the
    // launcher is skipped and the client is still updated.
    EXPECT_EQ(UpdateRun(false), UpdateOutcome::kFailed);
    EXPECT_EQ(dir_.ReadFile(name), "old launcher");
    EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + name + ".new"));
    EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + name + ".new.sig"));
    // The announced build is recorded only with a downloaded file installed.
    EXPECT_EQ(shell::ReadIniInteger(shell::kOptions, "LauncherBuild", 3), 3);
  }
}

}  // namespace
}  // namespace verify
