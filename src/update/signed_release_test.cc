/*
 * Checks that signed.ini survives the way from fields to signed text and back, and that incomplete
 * or odd input is refused with a fitting message. Reading is tested in its two stages,
 * ParseSignedRelease for the content and SplitSignedRelease for the signature lines.
 * CheckSignedRelease, which joins them, is not called here.
 */
#include "update/signed_release.h"

#include <gtest/gtest.h>

#include "update/sha256.h"
#include "update/test_signer.h"

namespace update {
namespace {

using update_test::TestSigner;

// Names are in lower case and digests in upper case, as the parser stores them; otherwise the
// comparison after reading back would fail.
SignedRelease Sample() {
  SignedRelease r;
  r.version_hash = Sha256Hex("Version=2\r\n");
  r.lists_hash = Sha256Hex("md5files.list=...\r\n");
  r.expires = 1800000000;
  r.launchers["launcher.exe"] = {7, Sha256Hex("exe")};
  r.launchers["launcher"] = {6, Sha256Hex("elf")};
  return r;
}

TEST(SignedReleaseTest, FormatsSignsAndReadsBack) {
  TestSigner a, b;
  const std::string content = FormatSignedRelease(Sample());
  const std::string text = AppendSignatures(content, a.Sign(content) + b.Sign(content));
  std::string error;
  const std::optional<SignedParts> parts = SplitSignedRelease(text, error);
  ASSERT_TRUE(parts) << error;
  EXPECT_EQ(parts->content, content);
  // Signing again gives the same bytes because Ed25519 signatures are deterministic.
  EXPECT_EQ(parts->signatures, a.Sign(content) + b.Sign(content));
  // Only the second signer is trusted here, so the first signature must be passed over.
  EXPECT_TRUE(VerifyAnySignature(parts->content, parts->signatures, {b.PublicBase64()}));
  EXPECT_EQ(ParseSignedRelease(content, error), Sample()) << error;
}

TEST(SignedReleaseTest, RefusesWhatItCannotReadWhole) {
  const std::string h(64, 'a');
  // Complete by itself, so each line added below is the sole reason for its refusal.
  const std::string base =
      "VersionHash=" + h + "\r\nListsHash=" + h + "\r\nExpires=2027-01-01T00:00:00Z\r\n";
  struct Case {
    std::string content;
    const char* says;
  } cases[] = {
      {"ListsHash=" + h + "\r\nExpires=2027-01-01T00:00:00Z\r\n", "no VersionHash"},
      {"VersionHash=" + h + "\r\nListsHash=" + h + "\r\n", "no Expires"},
      {base + "VersionHash=" + h + "\r\n", "given twice"},
      {base + "Mirror=http://x/\r\n", "unknown line Mirror"},
      {base + "no equals sign\r\n", "not name=value"},
      {base + "LauncherFile_launcher=5\r\n", "<build>,<SHA-256>"},
      {base + "LauncherFile_../launcher=5," + h + "\r\n", "<build>,<SHA-256>"},
      {base + "LauncherFile_launcher=-5," + h + "\r\n", "<build>,<SHA-256>"},
      {base + "LauncherFile_launcher=9999999999," + h + "\r\n", "beyond the range"},
      {base + "NextSignKey=abc\r\n", "not an Ed25519"},
      // A NUL in a name is shown, and the rest of the text is not cut off.
      {base + std::string("Ab\0c=1\r\n", 8), "unknown line Ab\\x00c"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(ParseSignedRelease(c.content, error), std::nullopt) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  // 86 characters and two of padding decode to 64 bytes. That form is all SplitSignedRelease looks
  // at, so no real signature is needed.
  const std::string sig = "Signature=" + std::string(86, 'A') + "==\r\n";
  struct Split {
    std::string text;
    const char* says;
  } splits[] = {
      {base, "no Signature= line"},
      {base + sig + "Expires=2028-01-01T00:00:00Z\r\n", "after the signatures"},
      {base + "Signature=AAAA\r\n", "64-byte"},
      {base + sig + sig + sig + sig + sig + sig + sig + sig + sig, "more than 8"},
  };
  for (const Split& c : splits) {
    std::string error;
    EXPECT_EQ(SplitSignedRelease(c.text, error), std::nullopt) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace update
