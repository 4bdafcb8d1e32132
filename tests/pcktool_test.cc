// End-to-end tests of pcktool: the built program (path in PCKTOOL) run on archives that the test
// builds byte by byte from the format.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pck/archive_ops.h"
#include "pck/engine_state.h"
#include "pck/pck_stream.h"
#include "pck/table_reader.h"
#include "pck/table_writer.h"
#include "pck/test_archive_builder.h"
#include "platform/file_stream.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pck_test::ArchiveBuilder;

// Level 5 record: own table keys, offset key, 300-byte tail.
constexpr const char* kKey5 = "0511223344AABBCCDD0F0E0D0C2C0100";
// The record in kKey5 as the builder takes it, with its numbers read little-endian: bytes 11 22 33
// 44 become 0x44332211 and 2C 01 become 0x012C = 300. Change the two together, or archives built
// here no longer open with kKey5.
const pck_test::BuildKey kBuildKey5{5, 0x44332211, 0xDDCCBBAA, 0x0C0D0E0F, 300};

using Result = testing_util::ProgramResult;

// Upper-case hex, high half of the byte first, because tests compare it literally with what the
// md5 command prints: 0xD4 gives 13 and 4, so "D4".
std::string Md5Hex(const std::string& data) {
  unsigned char md[16];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_md5(), nullptr);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : md) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Each test gets its own folder, which is also passed to RunProgram; files named run.* appear
// there beside the archives, so a test that lists the folder has to allow for them.
class PcktoolTest : public ::testing::Test {
 protected:
  // ReadFileTable and its relatives called inside this process fill the shared pck::Engine().
  // Without the reset, a later test in the same process would start from this test's offsets and
  // sizes.
  void TearDown() override { pck::ResetEngineState(); }  // the tables this process read
  void SetUp() override {
    const char* exe = std::getenv("PCKTOOL");
    // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so no test runs with
    // an unset exe_.
    if (exe == nullptr) GTEST_SKIP() << "PCKTOOL is not set";
    exe_ = exe;
  }

  Result Run(const std::vector<std::string>& args) {
    return testing_util::RunProgram(exe_, args, dir_.path());
  }

  std::string Path(const std::string& rel) const { return dir_.Child(rel); }

  // A 2.2 archive of three entries (compressed, raw, empty) with a gap, written as `name`.
  std::string Sample(const std::string& name = "a.pck") {
    // Tests call this again to get a fresh archive under the same name. Several details are relied
    // on: the folder is spelled "Data" and "data", one path uses a slash, and the '=' in raw=1.bin
    // shows how md5 prints such a name.
    ArchiveBuilder b;
    b.AddFile("Data\\Text.txt", pck_test::Compressible(20000));
    b.AddGap(1000);
    b.AddFile("data/raw=1.bin", pck_test::Incompressible(3000));
    b.AddFile("empty", "");
    testing_util::WriteFileAt(Path(name), b.Build());
    return Path(name);
  }

  // Leaves `archive` as a table write killed half-way does: its old table saved in the side file,
  // the archive cut at the table and new data written after it (no tail, so no known version).
  void InterruptTableWrite(const std::string& archive) {
    // The order matters: reading the table sets HeaderArchiveSize and LastTableOffset in the
    // engine, and the steps below take them from there. A failed ASSERT leaves this helper alone,
    // not the test that called it.
    pck::atableentry t;
    ASSERT_TRUE(pck::ReadFileTable(archive, t, std::nullopt));
    // Saved before the cut, since the table it copies is still in the archive at this point.
    ASSERT_TRUE(pck::SaveFileTable(pck::SideFilePath(archive), archive,
                                   pck::Engine().HeaderArchiveSize, pck::Engine().LastTableOffset));
    pck::TPckStream f(archive, platform::OpenMode::kReadWriteExclusive);
    f.SetSize(static_cast<int64_t>(pck::Engine().LastTableOffset));
    f.Seek(f.Size());
    // 26 is the length of the text without its end zero. The archive then ends in "dded" where a
    // sound one has its four version bytes.
    f.WriteBuffer("data of a file being added", 26);
  }

  std::string exe_;
  testing_util::TempDir dir_;
};

TEST_F(PcktoolTest, UsageErrors) {
  Result r = Run({"--help"});
  EXPECT_EQ(r.code, 0);
  // The two spaces before and one after tie the match to a command's own line in the help, not to
  // the same word inside a sentence.
  for (const char* c :
       {"list", "cat", "extract", "md5", "create", "add", "verify", "compact", "rekey"}) {
    EXPECT_NE(r.out.find(std::string("  ") + c + " "), std::string::npos) << c;
  }
  EXPECT_EQ(Run({"list", "--help"}).code, 0);
  struct Case {
    std::vector<std::string> args;
    std::string in_err;
  };
  // Each text is a part of the message, enough to tell which check answered. The rekey record is
  // Level 5 with tail bytes 00 00, which is refused just as the 200-byte tail is.
  const Case cases[] = {
      {{}, "no command"},
      {{"lsit", "x.pck"}, "did you mean \"list\""},
      {{"list"}, "wrong number of arguments"},
      {{"list", "a", "b"}, "wrong number of arguments"},
      {{"list", "a.pck", "--key", "123"}, "--key"},
      // Level 4 with a 200-byte tail, and level 7: records the engine cannot work with.
      {{"list", "a.pck", "--key", "0411223344AABBCCDD0F0E0D0CC80000"}, "TailSize"},
      {{"create", "a.pck", "--key", "0711223344AABBCCDD0F0E0D0C2C0100"}, "Level"},
      {{"rekey", "a.pck", "--from", "none", "--to", "0511223344AABBCCDD0F0E0D0C000000"},
       "TailSize"},
      {{"list", "a.pck", "--frobnicate"}, "unknown option"},
      {{"cat", "a.pck", "x", "--json"}, "unknown option"},
      {{"rekey", "a.pck", "--to", kKey5}, "--from and --to"},
      {{"add", "a.pck", "src", "f", "--as", "x", "--as", "y"}, "more --as"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.code, 2) << c.in_err;
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Three records make two entries: A\B.txt and a/b.TXT are one name once letter case and separator
// are ignored, and the later record supplies the spelling, the offset and the data.
TEST_F(PcktoolTest, ListAllVersions) {
  for (uint32_t version : {0x00020001u, 0x00020002u, 0x00020003u}) {
    SCOPED_TRACE(version);
    ArchiveBuilder b(version);
    b.AddFile("A\\B.txt", pck_test::Compressible(5000));
    b.AddGap(7);
    b.AddFile("a/b.TXT", "later record wins");
    b.AddFile("c\"q", "x");
    testing_util::WriteFileAt(Path("v.pck"), b.Build());
    // Offsets come from the builder because the compressed length of the first entry decides where
    // the others start. The 17 expected below is the length of "later record wins", which is
    // stored as it is.
    const auto& e = b.entries();
    Result r = Run({"list", Path("v.pck")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "a\\b.TXT\t" + std::to_string(e[1].offset) + "\t17\t17\nc\"q\t" +
                         std::to_string(e[2].offset) + "\t1\t1\n");
    r = Run({"list", Path("v.pck"), "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The upper half of the number is the major version and the lower half the minor: 0x00020003
    // is 2.3.
    const std::string v = version == 0x00020001u ? "2.1" : version == 0x00020002u ? "2.2" : "2.3";
    // The replaced record's stored bytes count as waste along with the gap. If they took 100
    // bytes, wasted would be 107.
    const uint64_t wasted = e[0].stored + 7;
    // The whole text is compared, so spacing and key order are fixed too. In the output a
    // backslash is doubled and a quote gets a backslash; the literals here escape that once more
    // for C++.
    EXPECT_EQ(r.out,
              "{\"version\": \"" + v + "\", \"table_offset\": " + std::to_string(b.data_end()) +
                  ", \"entry_count\": 2, \"duplicates\": 1, \"wasted\": " + std::to_string(wasted) +
                  ",\n \"entries\": [\n  {\"path\": \"a\\\\b.TXT\", \"offset\": " +
                  std::to_string(e[1].offset) +
                  ", \"size\": 17, \"stored_size\": 17},\n  {\"path\": \"c\\\"q\", "
                  "\"offset\": " +
                  std::to_string(e[2].offset) + ", \"size\": 1, \"stored_size\": 1}]}\n");
  }
}

// One archive goes through the four reading commands, so they are seen to agree on the contents of
// a compressed, a raw and an empty entry.
TEST_F(PcktoolTest, CatMd5VerifyExtract) {
  const std::string a = Sample();
  // An entry is found whatever the letter case and with either separator; it is stored as
  // Data\Text.txt.
  Result r = Run({"cat", a, "DATA/text.TXT"});
  ASSERT_EQ(r.code, 0) << r.err;
  // EXPECT_TRUE around the comparison keeps 20000 bytes out of the failure message, which
  // EXPECT_EQ would print.
  EXPECT_TRUE(r.out == pck_test::Compressible(20000));
  r = Run({"cat", a, "data\\raw=1.bin"});
  EXPECT_TRUE(r.out == pck_test::Incompressible(3000));
  r = Run({"cat", a, "nothing"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no entry nothing"), std::string::npos);

  r = Run({"md5", a});
  ASSERT_EQ(r.code, 0) << r.err;
  // Lines come in table order as name=digest of the expanded data. Slashes turn into backslashes
  // and a '=' within the name into '*', so the first '=' on a line ends the name.
  EXPECT_EQ(r.out, "Data\\Text.txt=" + Md5Hex(pck_test::Compressible(20000)) +
                       "\ndata\\raw*1.bin=" + Md5Hex(pck_test::Incompressible(3000)) +
                       "\nempty=" + Md5Hex("") + "\n");

  r = Run({"verify", a});
  EXPECT_EQ(r.code, 0) << r.err;

  // Folders are matched without regard to case, as on Windows: both entries land in "Data".
  r = Run({"extract", a, Path("out")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(testing_util::ReadFileAt(Path("out/Data/Text.txt")) == pck_test::Compressible(20000));
  EXPECT_TRUE(testing_util::ReadFileAt(Path("out/Data/raw=1.bin")) ==
              pck_test::Incompressible(3000));
  EXPECT_EQ(testing_util::ReadFileAt(Path("out/empty")), "");
}

// A refused path costs the command its exit code but not the other entries: good\file.txt is still
// written. The drive path is refused on systems without drive letters as well.
TEST_F(PcktoolTest, ExtractRefusesPathsLeavingOutdir) {
  ArchiveBuilder b;
  b.AddFile("..\\escape.txt", "bad");
  b.AddFile("ok\\..\\..\\escape2.txt", "bad");
  b.AddFile("\\abs.txt", "bad");
  b.AddFile("C:\\drive.txt", "bad");
  b.AddFile("good\\file.txt", "good");
  testing_util::WriteFileAt(Path("evil.pck"), b.Build());
  // Two folders deep, so that both climbing paths, if followed, would end in nest/
  // (ok\..\..\escape2.txt goes down one and up two) and the walk below would find them.
  fs::create_directories(Path("nest/out"));
  Result r = Run({"extract", Path("evil.pck"), Path("nest/out")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("escape.txt: refused"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("drive.txt: refused"), std::string::npos) << r.err;
  EXPECT_EQ(testing_util::ReadFileAt(Path("nest/out/good/file.txt")), "good");
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
    if (e.is_regular_file()) found.push_back(fs::relative(e.path(), dir_.path()).string());
  }
  for (const std::string& f : found) {
    // rfind with position 0 asks whether the name starts with "run.", as the files left by
    // RunProgram do. Anything else beyond the archive and the good entry fails.
    EXPECT_TRUE(f == "evil.pck" || f.rfind("run.", 0) == 0 || f == "nest/out/good/file.txt") << f;
  }
}

// Two kinds of damage: one bad entry in a readable archive, which spoils that entry, and an
// archive whose table cannot be reached, which stops each command.
TEST_F(PcktoolTest, DamagedEntriesAndArchives) {
  // An entry whose stored stream is corrupted: verify names it, md5 and cat fail.
  ArchiveBuilder b;
  b.AddFile("sound", "fine");
  b.AddFile("broken", pck_test::Compressible(30000));
  std::string bytes = b.Build();
  // Entry 1 is "broken". The byte lies well past the two-byte zlib header, and XOR with a nonzero
  // value is certain to change it.
  bytes[b.entries()[1].offset + 40] ^= 0x5A;
  testing_util::WriteFileAt(Path("d.pck"), bytes);
  Result r = Run({"verify", Path("d.pck")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("broken"), std::string::npos);
  EXPECT_EQ(r.err.find("sound"), std::string::npos);
  EXPECT_EQ(Run({"md5", Path("d.pck")}).code, 1);
  EXPECT_EQ(Run({"cat", Path("d.pck"), "broken"}).code, 1);

  // Archives that cannot be read at all: every command fails cleanly with the reason.
  ArchiveBuilder v;
  v.AddFile("x", "y");
  std::string unknown = v.Build();
  // The version is the last four bytes of the archive, so this leaves the rest as built and
  // changes just that number.
  pck_test::Patch32(&unknown, unknown.size() - 4, 0x00020007);
  const std::string sound = Sample("s.pck");
  const std::string sound_bytes = testing_util::ReadFileAt(sound);
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  // The truncated case loses 100 bytes from the end and gets its last four back, so the version is
  // still recognised and reading fails further on. The garbage case ends in 02 00 02 00, read as
  // 0x00020002 or version 2.2; the length 4 is needed because the text contains zero bytes.
  const Case cases[] = {
      {"empty file", "", "Unknown version"},
      {"unknown version", unknown, "Unknown version"},
      {"truncated",
       sound_bytes.substr(0, sound_bytes.size() - 100) + sound_bytes.substr(sound_bytes.size() - 4),
       ""},
      {"garbage", pck_test::Incompressible(5000) + std::string("\x02\0\x02\0", 4), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written once per case and shared by the eight commands, so a command that altered it would
    // also show in the comparison after the loop.
    testing_util::WriteFileAt(Path("bad.pck"), c.bytes);
    for (std::vector<std::string> args :
         {std::vector<std::string>{"list", Path("bad.pck")},
          {"md5", Path("bad.pck")},
          {"verify", Path("bad.pck")},
          {"extract", Path("bad.pck"), Path("o")},
          {"cat", Path("bad.pck"), "x"},
          {"compact", Path("bad.pck")},
          {"add", Path("bad.pck"), Path("."), "run.rc"},
          {"rekey", Path("bad.pck"), "--from", "none", "--to", kKey5}}) {
      Result r = Run(args);
      EXPECT_EQ(r.code, 1) << args[0] << ": " << r.err;
      EXPECT_NE(r.err.find("pcktool: "), std::string::npos) << args[0];
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << args[0] << ": " << r.err;
    }
    // compact, add and rekey are among the commands, so this shows that they give up before
    // writing anything to an archive they cannot read.
    EXPECT_TRUE(testing_util::ReadFileAt(Path("bad.pck")) == c.bytes) << "changed";
  }
  EXPECT_EQ(Run({"list", Path("missing.pck")}).code, 1);
}

// Nothing half-done is left behind: an entry that fails to expand leaves no half file (an older
// file of its name stays), a name longer than the 260-byte field is refused rather than cut, and
// an unfinished compaction copy beside a sound archive goes when a command opens it.
TEST_F(PcktoolTest, NoHalfFilesNoCutNamesNoLeftovers) {
  ArchiveBuilder b;
  b.AddFile("sound", "fine");
  // Large, and damaged 40000 bytes into its stored stream, so expansion gets going and produces
  // data before it fails; a damaged start would leave no half file to look for.
  b.AddFile("broken", pck_test::Compressible(300000));
  std::string bytes = b.Build();
  bytes[b.entries()[1].offset + 40000] ^= 0x5A;
  testing_util::WriteFileAt(Path("d.pck"), bytes);
  testing_util::WriteFileAt(Path("out/broken"), "older");
  Result r = Run({"extract", Path("d.pck"), Path("out")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("broken"), std::string::npos) << r.err;
  EXPECT_EQ(testing_util::ReadFileAt(Path("out/sound")), "fine");
  EXPECT_TRUE(testing_util::ReadFileAt(Path("out/broken")) == "older");
  // The listing would also reveal a temporary file under another name. The two names allowed are
  // the sound entry and the older file that stayed.
  for (const auto& e : fs::directory_iterator(Path("out"))) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "sound" || name == "broken") << name;
  }

  const std::string a = Path("n.pck");
  ASSERT_EQ(Run({"create", a}).code, 0);
  testing_util::WriteFileAt(Path("src/f.txt"), "f");
  std::string fits;  // 130 characters of two bytes each in code page 936: exactly 260 bytes
  // One character is three bytes in UTF-8, so the argument is 390 bytes long while the table field
  // gets 260. The limit applies to the converted name.
  for (int i = 0; i < 130; ++i) fits += "\xE4\xB8\xAD";
  const std::string created = testing_util::ReadFileAt(a);
  // The added "x" takes one byte in code page 936, making 261, the number the message has to give.
  r = Run({"add", a, Path("src"), "f.txt", "--as", "x" + fits});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("261 bytes"), std::string::npos) << r.err;
  EXPECT_TRUE(testing_util::ReadFileAt(a) == created);
  r = Run({"add", a, Path("src"), "f.txt", "--as", fits});
  ASSERT_EQ(r.code, 0) << r.err;
  // The data starts at 12, the first place for data in an archive, so the refused add used up no
  // space. The name comes back as the UTF-8 it was given in.
  EXPECT_EQ(Run({"list", a}).out, fits + "\t12\t1\t1\n");

  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"list", a}, {"add", a, Path("src"), "f.txt"}}) {
    SCOPED_TRACE(command[0]);
    // Planted again for each command, since the one before removed them. The copy's names are
    // added to the full archive name (n.pck-defrag.pck), while the side file takes the place of
    // the extension (n.fileTable.tmp).
    testing_util::WriteFileAt(a + "-defrag.pck", "an unfinished copy");
    testing_util::WriteFileAt(a + "-defrag.pkx", "its continuation");
    testing_util::WriteFileAt(Path("n.fileTable.tmp"), "half a side file");
    ASSERT_EQ(Run(command).code, 0);
    EXPECT_FALSE(fs::exists(a + "-defrag.pck"));
    EXPECT_FALSE(fs::exists(a + "-defrag.pkx"));
    EXPECT_FALSE(fs::exists(Path("n.fileTable.tmp")));
  }
}

// Names the system cannot hold are refused by extract rather than written to another file (on
// Windows "x." and "x" would be one file); elsewhere they are ordinary names.
TEST_F(PcktoolTest, ExtractRefusesNamesTheSystemCannotHold) {
  ArchiveBuilder b;
  b.AddFile("x", "plain");
  b.AddFile("x.", "dotted");
  // Windows reserves nul as a device name even with an extension, so this could not become a file
  // there.
  b.AddFile("dir\\nul.txt", "device");
  testing_util::WriteFileAt(Path("w.pck"), b.Build());
  Result r = Run({"extract", Path("w.pck"), Path("out")});
#ifdef _WIN32
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("x.: refused"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nul.txt: refused"), std::string::npos) << r.err;
  // Had "x." been written as well, Windows would have dropped the dot and this file would hold
  // "dotted".
  EXPECT_EQ(testing_util::ReadFileAt(Path("out/x")), "plain");
#else
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(testing_util::ReadFileAt(Path("out/x")), "plain");
  EXPECT_EQ(testing_util::ReadFileAt(Path("out/x.")), "dotted");
  EXPECT_EQ(testing_util::ReadFileAt(Path("out/dir/nul.txt")), "device");
#endif
}

// Every command first puts back the side file that an interrupted add or rekey left, says so,
// and then works on the repaired archive.
TEST_F(PcktoolTest, SideFileOfAnInterruptedWriteIsPutBack) {
  const std::string a = Sample();
  const std::string md5 = Run({"md5", a}).out;
  const std::string side = pck::SideFilePath(a);
  testing_util::WriteFileAt(Path("src/new.txt"), "new");
  // Reading and writing commands alike, as the repair comes before either. The rekey goes from
  // none to none so that the md5 below can read the result without a key.
  const std::vector<std::vector<std::string>> commands = {
      {"list", a},
      {"md5", a},
      {"verify", a},
      {"cat", a, "empty"},
      {"extract", a, Path("o")},
      {"compact", a},
      {"add", a, Path("src"), "new.txt"},
      {"rekey", a, "--from", "none", "--to", "none"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    // The previous command repaired or rewrote the archive, so each round starts from a new sample
    // that is then cut.
    Sample();
    InterruptTableWrite(a);
    Result r = Run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("the table was put back from " + side), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(side));
    r = Run({"md5", a});
    EXPECT_EQ(r.code, 0) << r.err;
    // add puts one more entry into the archive, so its md5 list has to differ; the other commands
    // must leave the contents as they were before the cut.
    if (args[0] != "add") {
      EXPECT_EQ(r.out, md5);
    }
  }
  // Stale side files go without touching the archive: one that holds what the archive holds, and
  // one beside a table that reads (a write finished but its side file was not yet deleted).
  for (bool newer_table : {false, true}) {
    SCOPED_TRACE(newer_table);
    Sample();
    pck::atableentry t;
    ASSERT_TRUE(pck::ReadFileTable(a, t, std::nullopt));
    ASSERT_TRUE(pck::SaveFileTable(side, a, pck::Engine().HeaderArchiveSize,
                                   pck::Engine().LastTableOffset));
    // The side file's bytes are held in memory across the add and written back after it. That
    // leaves the old table beside a newer, complete one, as when the process ends just before
    // deleting the side file.
    if (newer_table) {
      const std::string saved = testing_util::ReadFileAt(side);
      ASSERT_EQ(pck::AddFilesWith(a, Path("src"), {"new.txt"}, {}, std::nullopt), 0);
      testing_util::WriteFileAt(side, saved);
    }
    // Read after the add, so the check below fails if verify puts the older table back over the
    // newer one.
    const std::string before = testing_util::ReadFileAt(a);
    Result r = Run({"verify", a});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(side + ": a stale side file"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(side));
    EXPECT_TRUE(testing_util::ReadFileAt(a) == before);
  }
}

// Compaction of an archive that spans a .pkx, killed before each rename it makes: the next
// command sees the whole archive, and the next compaction ends with no leftovers.
TEST_F(PcktoolTest, CompactKilledAtAnyRenameLeavesOneArchive) {
  const char* kill_lib = std::getenv("KILL_AT_RENAME_LIB");
  if (kill_lib == nullptr) GTEST_SKIP() << "KILL_AT_RENAME_LIB is not set";
  const std::string a = Path("s.pck");
  const std::string pkx = Path("s.pkx");
  bool finished = false;
  // Round k kills the program before its k-th rename. With three renames, rounds 1 to 3 are killed
  // and round 4 runs to its end with code 0, which stops the loop. The limit of 9 keeps a program
  // that never finishes from looping for good.
  for (int k = 1; k < 10 && !finished; ++k) {
    SCOPED_TRACE("killed before rename " + std::to_string(k));
    // The sample's entries, its table moved past the boundary over sparse unused space.
    Sample("s.pck");
    const std::string md5 = Run({"md5", a}).out;
    {
      // The inner block closes the stream, opened for exclusive use, before the child program
      // works on the same files.
      pck::atableentry t;
      pck::NameDictionary d;
      uint32_t k1, k2;
      pck::TrailerBytes trailer;
      ASSERT_TRUE(pck::ReadFileTable(a, t, d, k1, k2, trailer, std::nullopt));
      // Growing the file to the boundary writes no data, so it takes hardly any disk space. The
      // table then goes 10 bytes beyond it, which makes the archive continue in the .pkx.
      platform::FileStream::Open(a, platform::OpenMode::kReadWriteExclusive)
          ->SetSize(pck::PKX_BOUNDARY);
      pck::TPckStream f(a, platform::OpenMode::kReadWriteExclusive);
      uint64_t table_offset = pck::PKX_BOUNDARY + 10;
      ASSERT_TRUE(pck::WriteFileTable(f, t, table_offset, k1, k2, std::nullopt, {}));
    }
    ASSERT_TRUE(fs::exists(pkx));
    // env sets the variables for this one child. AddressSanitizer normally refuses to start when
    // another library is loaded ahead of it, as LD_PRELOAD does, hence the option.
    Result r = testing_util::RunProgram(
        "env",
        {"LD_PRELOAD=" + std::string(kill_lib), "KILL_AT_RENAME=" + std::to_string(k),
         "ASAN_OPTIONS=verify_asan_link_order=0", exe_, "compact", a},
        dir_.path());
    finished = r.code == 0;
    if (!finished) {
      // 128 plus the signal number, here 137, is how a shell reports a killed program. Another
      // code means the command failed by itself.
      ASSERT_EQ(r.code, 128 + SIGKILL) << r.err;
    }
    r = Run({"md5", a});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, md5);
    r = Run({"compact", a});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Run({"md5", a}).out, md5);
    // With the unused space gone, little more than the sample's own data remains, and a
    // continuation file is no longer needed; that is why the .pkx counts as a leftover below.
    EXPECT_LT(fs::file_size(a), 100000u);
    for (const std::string& left :
         {pkx, a + "-defrag.pck", a + "-defrag.pkx", a + "-defrag.swap", a + "-defrag.swap.tmp"}) {
      EXPECT_FALSE(fs::exists(left)) << left;
    }
  }
  // Fails if nine kills were not enough to get past the last rename, in which case some renames
  // were never tried.
  EXPECT_TRUE(finished);
}

// The md5 list taken at the start is the yardstick: compaction, removing the record and putting it
// back may move or re-encode the table but not change any contents.
TEST_F(PcktoolTest, ProtectedArchives) {
  ArchiveBuilder b;
  b.key = kBuildKey5;
  b.trailer = pck_test::FakeTrailer();
  b.AddFile("p\\one.txt", pck_test::Compressible(4000));
  b.AddFile("two", "2");
  testing_util::WriteFileAt(Path("p.pck"), b.Build());
  EXPECT_EQ(Run({"list", Path("p.pck")}).code, 1);
  Result r = Run({"list", Path("p.pck"), "--key", kKey5});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("p\\one.txt\t12\t4000\t"), std::string::npos);
  const std::string md5 = Run({"md5", Path("p.pck"), "--key", kKey5}).out;
  ASSERT_NE(md5, "");
  // Compaction keeps the protection and the trailer.
  r = Run({"compact", Path("p.pck"), "--key", kKey5});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Run({"md5", Path("p.pck"), "--key", kKey5}).out, md5);
  const std::string after = testing_util::ReadFileAt(Path("p.pck"));
  // The trailer closes the file, so its 630 bytes are compared from the end, wherever compaction
  // moved the table.
  EXPECT_EQ(after.substr(after.size() - 630), b.trailer);
  // Re-keying to no record and back.
  ASSERT_EQ(Run({"rekey", Path("p.pck"), "--from", kKey5, "--to", "none"}).code, 0);
  EXPECT_EQ(Run({"md5", Path("p.pck")}).out, md5);
  ASSERT_EQ(Run({"rekey", Path("p.pck"), "--from", "none", "--to", kKey5}).code, 0);
  EXPECT_EQ(Run({"md5", Path("p.pck"), "--key", kKey5}).out, md5);
  // The archive is under kKey5 again by now, so --from none does not describe it and the command
  // fails with 1 instead of wrapping it twice.
  EXPECT_EQ(Run({"rekey", Path("p.pck"), "--from", "none", "--to", kKey5}).code, 1);
}

TEST_F(PcktoolTest, CreateAddCompact) {
  // The folder new/ does not exist yet; create has to make it.
  const std::string a = Path("new/c.pck");
  ASSERT_EQ(Run({"create", a}).code, 0);
  EXPECT_EQ(fs::file_size(a), 292u);
  EXPECT_EQ(Run({"create", a}).code, 1);  // never overwrites
  testing_util::WriteFileAt(Path("src/one.txt"), pck_test::Compressible(9000));
  testing_util::WriteFileAt(Path("src/sub/two.bin"), pck_test::Incompressible(2000));
  // The --as values belong to the files by position, so the second one stores sub/two.bin as
  // X\Two.bin.
  Result r =
      Run({"add", a, Path("src"), "one.txt", "sub/two.bin", "--as", "", "--as", "X\\Two.bin"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Run({"list", a});
  EXPECT_EQ(r.out.rfind("one.txt\t12\t9000\t", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("X\\Two.bin\t"), std::string::npos);
  EXPECT_NE(r.out.find("\t2000\t2000\n"), std::string::npos);
  // Replacing leaves unused space; compact removes it and keeps the contents.
  testing_util::WriteFileAt(Path("src/one.txt"), "short now");
  ASSERT_EQ(Run({"add", a, Path("src"), "one.txt"}).code, 0);
  r = Run({"list", a, "--json"});
  EXPECT_EQ(r.out.find("\"wasted\": 0,"), std::string::npos) << r.out;
  const std::string md5 = Run({"md5", a}).out;
  EXPECT_NE(md5.find("one.txt=" + Md5Hex("short now")), std::string::npos);
  const auto before = fs::file_size(a);
  ASSERT_EQ(Run({"compact", a}).code, 0);
  EXPECT_LT(fs::file_size(a), before);
  EXPECT_EQ(Run({"md5", a}).out, md5);
  EXPECT_NE(Run({"list", a, "--json"}).out.find("\"wasted\": 0,"), std::string::npos);
  // A missing source file fails the command but the others are stored.
  r = Run({"add", a, Path("src"), "missing.txt", "sub/two.bin", "--as", "m", "--as", "again"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("AddFiles: "), std::string::npos);
  EXPECT_NE(Run({"list", a}).out.find("again\t"), std::string::npos);
}

// remove drops entries (any letter case, either separator) and keeps the others' data and the
// protection; their space counts as wasted until compact. A path the archive lacks removes
// nothing.
TEST_F(PcktoolTest, RemoveEntries) {
  struct Case {
    const char* name;
    bool keyed;
  };
  for (const Case& c : {Case{"unprotected", false}, Case{"protected", true}}) {
    SCOPED_TRACE(c.name);
    const std::string a = Path(std::string(c.name) + ".pck");
    std::vector<std::string> key;
    if (c.keyed) {
      // The same three entries as Sample, built here because that helper makes archives without a
      // key.
      ArchiveBuilder b;
      b.key = kBuildKey5;
      b.trailer = pck_test::FakeTrailer();
      b.AddFile("Data\\Text.txt", pck_test::Compressible(20000));
      b.AddFile("data/raw=1.bin", pck_test::Incompressible(3000));
      b.AddFile("empty", "");
      testing_util::WriteFileAt(a, b.Build());
      key = {"--key", kKey5};
    } else {
      fs::copy_file(Sample(), a, fs::copy_options::overwrite_existing);
    }
    // Takes the arguments by value and adds --key to its copy; for the unprotected archive key is
    // empty and nothing is added, so both cases share the steps below.
    auto with_key = [&](std::vector<std::string> args) {
      args.insert(args.end(), key.begin(), key.end());
      return args;
    };
    const std::string md5 = Run(with_key({"md5", a})).out;
    const size_t raw_at = md5.find("data\\raw*1.bin=");
    ASSERT_NE(raw_at, std::string::npos) << md5;
    // Cuts out the one line that should survive, line end included. The first line is 14 + 32 + 1
    // = 47 characters, so this one starts at 47, its line end is at 94 and the length is 94 + 1 -
    // 47 = 48.
    const std::string raw_line = md5.substr(raw_at, md5.find('\n', raw_at) + 1 - raw_at);
    const std::string before = testing_util::ReadFileAt(a);

    // The first path exists and the second does not. Removal is all or nothing, so the archive
    // must keep its bytes although one path could have been removed.
    Result r = Run(with_key({"remove", a, "DATA/TEXT.TXT", "nothere"}));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no entry nothere"), std::string::npos) << r.err;
    EXPECT_TRUE(testing_util::ReadFileAt(a) == before);

    r = Run(with_key({"remove", a, "DATA/TEXT.TXT", "empty"}));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("2 removed, 1 left"), std::string::npos) << r.out;
    // Equality with the single line shows both that the two entries are gone and that the third
    // still expands to the same data.
    EXPECT_EQ(Run(with_key({"md5", a})).out, raw_line);
    EXPECT_EQ(Run(with_key({"verify", a})).code, 0);
    EXPECT_FALSE(fs::exists(pck::SideFilePath(a)));
    if (!c.keyed) {
      // A protected archive's reader does not count unused space.
      EXPECT_EQ(Run({"list", a, "--json"}).out.find("\"wasted\": 0,"), std::string::npos);
    }
    ASSERT_EQ(Run(with_key({"compact", a})).code, 0);
    EXPECT_EQ(Run(with_key({"md5", a})).out, raw_line);
    EXPECT_LT(fs::file_size(a), before.size());
    if (c.keyed) {
      const std::string after = testing_util::ReadFileAt(a);
      EXPECT_EQ(after.substr(after.size() - 630), pck_test::FakeTrailer());
      EXPECT_EQ(Run({"list", a}).code, 1);  // still needs its key
    }
  }
  // The archive is left over from the first round, so the code 2 comes from the missing argument
  // and not from a missing file.
  EXPECT_EQ(Run({"remove", Path("unprotected.pck")}).code, 2);  // no PATH
}

}  // namespace
