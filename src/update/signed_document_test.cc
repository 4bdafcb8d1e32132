/*
 * Pins down how signed update documents are read and judged, from the small helpers up to the
 * whole decision. Digests, UTC times, list indexes and signature files come first, because the
 * version documents judged later carry such values. The tests of CheckVersionDocument share a
 * fixture that builds a document, signs it and compares the verdict under a given trust state.
 * List index refusals are matched by message as well, so a case cannot pass for the wrong reason.
 */
#include "update/signed_document.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "update/list_file.h"
#include "update/sha256.h"
#include "update/test_signer.h"

namespace update {
namespace {

using update_test::TestSigner;

TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
  EXPECT_EQ(Sha256Hex("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

// The content is 3 MiB and 7 bytes long, an odd number, so a reader working in pieces of a power
// of two has to handle a short last one. The byte pattern repeats every 251 bytes, a prime, so
// neighbouring pieces differ and a swapped or lost one changes the digest. A missing file throws
// instead of passing for an empty one.
TEST(Sha256Test, AFileIsHashedInPiecesToTheSameDigest) {
  testing_util::TempDir dir;
  std::string data(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
  for (const std::string& content : {std::string(), data}) {
    dir.WriteFile("file", content);
    EXPECT_EQ(Sha256FileHex(dir.ProgramDir() + "file"), Sha256Hex(content));
  }
  EXPECT_ANY_THROW(Sha256FileHex(dir.ProgramDir() + "missing"));
}

TEST(UtcTimeTest, ParsesOnlyTheOneFormWithValidFields) {
  EXPECT_EQ(ParseUtcTime("1970-01-01T00:00:00Z"), 0);
  // 2000 is a leap year although it ends a century: 946684800 for 1 January plus 31 + 29 days of
  // 86400 seconds gives 951868800.
  EXPECT_EQ(ParseUtcTime("2000-03-01T00:00:00Z"), 951868800);
  EXPECT_EQ(ParseUtcTime("2024-02-29T23:59:59Z"), 1709251199);
  // One second past 2147483647, the largest signed 32-bit number, so a time kept in 32 bits would
  // fail here.
  EXPECT_EQ(ParseUtcTime("2038-01-19T03:14:08Z"), int64_t(1) << 31);
  // Besides fields out of range, the list holds texts a lenient number parser would take: a sign
  // in place of a digit, and a one-digit month whose doubled Z restores the length of 20.
  for (const char* bad :
       {"", "2024-02-30T00:00:00Z", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z",
        "2024-00-10T00:00:00Z", "2024-01-00T00:00:00Z", "2024-01-01T24:00:00Z",
        "2024-01-01T00:60:00Z", "2024-01-01T00:00:60Z", "1969-12-31T23:59:59Z",
        "2024-01-01 00:00:00Z", "2024-01-01T00:00:00", "2024-01-01T00:00:00+00",
        "+024-01-01T00:00:00Z", "2024-1-01T00:00:00ZZ", "2024-01-01T00:00:0xZ"}) {
    EXPECT_EQ(ParseUtcTime(bad), std::nullopt) << bad;
  }
  // 951868799 is the last second of 29 February 2000 and 4102444800 the first of 2100, so both
  // directions must agree around a leap day and at a century.
  for (int64_t t : {int64_t(0), int64_t(951868799), int64_t(1709251199), int64_t(4102444800)}) {
    EXPECT_EQ(ParseUtcTime(FormatUtcTime(t)), t) << FormatUtcTime(t);
  }
  EXPECT_EQ(FormatUtcTime(1709251199), "2024-02-29T23:59:59Z");
}

// The input mixes CR LF with a bare LF and ends in a blank line. Names come out in lower case and
// digests in upper case, whatever the file had.
TEST(ListIndexTest, ReadsNameHashLinesAndRefusesEverythingElse) {
  const std::string h(64, 'a');
  std::string error;
  auto index = ParseListIndex(
      "MD5Files.list=" + h + "\r\nupdate2.list=" + std::string(64, 'B') + "\n\r\n", error);
  ASSERT_TRUE(index) << error;
  EXPECT_EQ(*index, (ListIndex{{"md5files.list", std::string(64, 'A')},
                               {"update2.list", std::string(64, 'B')}}));
  EXPECT_EQ(ParseListIndex(FormatListIndex(*index), error), index);
  // The digest cases have 63, 65 and 64 characters, the last with a g in it, so length and
  // alphabet are tested apart. A.LIST repeats a.list because names differing only in case are one
  // name.
  struct Case {
    std::string text;
    const char* says;
  } cases[] = {
      {"no equals sign", "not name=hash"},
      {"=" + h, "not name=hash"},
      {"a.list=" + h.substr(1), "64 hexadecimal"},
      {"a.list=" + h + "0", "64 hexadecimal"},
      {"a.list=" + h.substr(1) + "g", "64 hexadecimal"},
      {"..\\x.list=" + h, "no list file"},
      {"sub/a.list=" + h, "no list file"},
      {"a.list=" + h + "\r\nA.LIST=" + h, "a second time"},
  };
  for (const Case& c : cases) {
    // Emptied so that a message left by the case before cannot satisfy the search below.
    error.clear();
    EXPECT_EQ(ParseListIndex(c.text, error), std::nullopt) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
  }
}

// Signatures stand back to back as raw bytes, and a single one by a trusted key is enough. A
// document signed with both an old and a new key is therefore accepted by launchers that trust
// either.
TEST(SignatureFileTest, AnyOfSeveralSignaturesByAnyTrustedKey) {
  TestSigner old_key, new_key, stranger;
  const std::string doc = "Version=2\r\n";
  const std::vector<std::string> both = {old_key.PublicBase64(), new_key.PublicBase64()};
  EXPECT_TRUE(VerifyAnySignature(doc, old_key.Sign(doc), both));
  EXPECT_TRUE(VerifyAnySignature(doc, stranger.Sign(doc) + new_key.Sign(doc), both));
  EXPECT_FALSE(VerifyAnySignature(doc, stranger.Sign(doc), both));
  EXPECT_FALSE(VerifyAnySignature("Version=3\r\n", old_key.Sign(doc), both));
  EXPECT_FALSE(VerifyAnySignature(doc, old_key.Sign(doc), {}));
  // A key text that cannot be read counts as no match and does not throw.
  EXPECT_FALSE(VerifyAnySignature(doc, old_key.Sign(doc), {"not a key"}));
  // Whole signatures only, and not too many of them.
  EXPECT_FALSE(VerifyAnySignature(doc, "", both));
  EXPECT_FALSE(VerifyAnySignature(doc, old_key.Sign(doc) + "x", both));
  EXPECT_FALSE(VerifyAnySignature(doc, old_key.Sign(doc).substr(1), both));
  std::string many;
  for (size_t i = 0; i < kMaxSignatures; ++i) many += old_key.Sign(doc);
  EXPECT_TRUE(VerifyAnySignature(doc, many, both));
  // Every signature here is valid; the count, one over kMaxSignatures, is what gets the text
  // refused.
  EXPECT_FALSE(VerifyAnySignature(doc, many + old_key.Sign(doc), both));
}

// The trust states hold the key of signer_ and never that of stranger_. Time is fixed at kNow, so
// expiry can be tested to the second.
class CheckVersionDocumentTest : public ::testing::Test {
 protected:
  static constexpr int64_t kNow = 1800000000;

  // `extra` must consist of whole lines ending in CR LF, since it goes in between ProtectKey and
  // ListsHash.
  std::string Doc(int version, int64_t expires, const std::string& extra = "") const {
    return "Version=" + std::to_string(version) + "\r\nProtectKey=PK_x\r\n" + extra +
           "ListsHash=" + std::string(64, 'C') + "\r\nExpires=" + FormatUtcTime(expires) + "\r\n";
  }
  TrustState Trust() const {
    TrustState t;
    t.keys = {signer_.PublicBase64()};
    t.required = true;
    t.now = kNow;
    t.installed_version = 3;
    return t;
  }
  // Signs the document as given, so a refusal comes from its content or the trust state and not
  // from a broken signature.
  DocumentVerdict Verdict(const std::string& doc, const TrustState& trust) const {
    return CheckVersionDocument(doc, signer_.Sign(doc), trust).verdict;
  }

  TestSigner signer_, stranger_;
};

TEST_F(CheckVersionDocumentTest, SignatureIsRequiredOrClaimed) {
  const std::string doc = Doc(4, kNow + 60);
  const std::string unsigned_doc = "Version=4\r\nProtectKey=PK_x\r\n";
  TrustState trust = Trust();
  DocumentCheck accepted = CheckVersionDocument(doc, signer_.Sign(doc), trust);
  EXPECT_EQ(accepted.verdict, DocumentVerdict::kAccepted) << accepted.problem;
  EXPECT_EQ(accepted.version, 4);
  EXPECT_EQ(accepted.lists_hash, std::string(64, 'C'));
  EXPECT_EQ(accepted.digest, DocumentDigest(SplitListLines(doc)));

  std::string tampered = doc;
  tampered[8] = '5';  // Version=5
  // The signature was made over `doc`, so one changed digit is enough to break it.
  EXPECT_EQ(CheckVersionDocument(tampered, signer_.Sign(doc), trust).verdict,
            DocumentVerdict::kBadSignature);
  EXPECT_EQ(CheckVersionDocument(doc, stranger_.Sign(doc), trust).verdict,
            DocumentVerdict::kBadSignature);
  // With signing required, a missing signature is refused whether the document claims one or
  // leaves the signing lines out.
  EXPECT_EQ(CheckVersionDocument(doc, std::nullopt, trust).verdict, DocumentVerdict::kBadSignature);
  EXPECT_EQ(CheckVersionDocument(unsigned_doc, std::nullopt, trust).verdict,
            DocumentVerdict::kBadSignature);

  // Not required: an unsigned document is used as it is; one that claims a signature and has one
  // is still verified.
  trust.required = false;
  EXPECT_EQ(CheckVersionDocument(unsigned_doc, std::nullopt, trust).verdict,
            DocumentVerdict::kUnsigned);
  // A wrong signature does not turn the document into an unsigned one, even where unsigned ones
  // are allowed.
  EXPECT_EQ(CheckVersionDocument(doc, stranger_.Sign(doc), trust).verdict,
            DocumentVerdict::kBadSignature);
  EXPECT_EQ(Verdict(doc, trust), DocumentVerdict::kAccepted);
  // No trusted key: nothing can be verified, everything is unsigned.
  trust.required = true;
  trust.keys.clear();
  EXPECT_EQ(CheckVersionDocument(doc, stranger_.Sign(doc), trust).verdict,
            DocumentVerdict::kUnsigned);
}

// Each case is validly signed through Verdict. A document expiring at kNow is already refused,
// while kNow + 1 still holds. AAAA is good Base64 but decodes to three bytes, too few for a key.
TEST_F(CheckVersionDocumentTest, ExpiredMalformedAndRolledBackDocumentsAreRefused) {
  const std::string hash = "ListsHash=" + std::string(64, 'C') + "\r\n";
  const std::string expires = "Expires=" + FormatUtcTime(kNow + 60) + "\r\n";
  const std::string start = "Version=4\r\n";
  struct Case {
    const char* what;
    std::string doc;
    DocumentVerdict verdict;
  } cases[] = {
      {"in force", Doc(4, kNow + 1), DocumentVerdict::kAccepted},
      {"expired this second", Doc(4, kNow), DocumentVerdict::kExpired},
      {"expired long ago", Doc(4, kNow - 86400 * 365), DocumentVerdict::kExpired},
      {"same as installed", Doc(3, kNow + 60), DocumentVerdict::kAccepted},
      {"older than installed", Doc(2, kNow + 60), DocumentVerdict::kRollback},
      {"no Expires", start + hash, DocumentVerdict::kMalformed},
      {"bad Expires", start + hash + "Expires=tomorrow\r\n", DocumentVerdict::kMalformed},
      {"no ListsHash", start + expires, DocumentVerdict::kMalformed},
      {"short ListsHash", start + "ListsHash=ABC\r\n" + expires, DocumentVerdict::kMalformed},
      {"no Version", hash + expires, DocumentVerdict::kMalformed},
      {"bad Version", "Version=x\r\n" + hash + expires, DocumentVerdict::kMalformed},
      {"bad NextSignKey", Doc(4, kNow + 60, "NextSignKey=AAAA\r\n"), DocumentVerdict::kMalformed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Verdict(c.doc, Trust()), c.verdict) << c.what;
  }
}

TEST_F(CheckVersionDocumentTest, AnAcceptedVersionIsNeitherUndercutNorChanged) {
  const std::string accepted = Doc(5, kNow + 60);
  TrustState trust = Trust();
  // Version 5 lies above the installed 3, so the refusals below stem from what was accepted and
  // not from what is installed.
  trust.accepted_version = 5;
  trust.accepted_digest = DocumentDigest(SplitListLines(accepted));
  // The same content with a renewed expiry and an announced key: a renewal, accepted.
  TestSigner next;
  // The digest has to leave out Expires and NextSignKey; with them in it, a renewal would look
  // like changed content.
  EXPECT_EQ(Verdict(Doc(5, kNow + 9999, "NextSignKey=" + next.PublicBase64() + "\r\n"), trust),
            DocumentVerdict::kAccepted);
  // The same Version with other lists, or an older one replayed: refused.
  std::string mixed = accepted;
  // The first CCCC lies in ListsHash. Verdict signs the altered text afresh, so only the recorded
  // digest tells it from the accepted one.
  mixed.replace(mixed.find("CCCC"), 4, "DDDD");
  EXPECT_EQ(Verdict(mixed, trust), DocumentVerdict::kRollback);
  EXPECT_EQ(Verdict(Doc(4, kNow + 60), trust), DocumentVerdict::kRollback);
  // A higher Version is not held to the recorded digest.
  EXPECT_EQ(Verdict(Doc(6, kNow + 60), trust), DocumentVerdict::kAccepted);
  DocumentCheck check = CheckVersionDocument(
      Doc(6, kNow + 60, "NextSignKey=" + next.PublicBase64() + "\r\n"),
      signer_.Sign(Doc(6, kNow + 60, "NextSignKey=" + next.PublicBase64() + "\r\n")), trust);
  EXPECT_EQ(check.next_key, next.PublicBase64());
}

}  // namespace
}  // namespace update
