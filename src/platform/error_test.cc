/*
 * Checks that errors carry the right cause and subject besides their message. The file tests
 * provoke real failures in a temporary folder through FileStream and WriteFileAtomically, catch
 * them with Raised and compare the error's fields. The remaining tests feed codes and exceptions
 * straight to CauseOfSystemError, ThrowSystemError and CauseOf, with a separate table of codes for
 * Windows.
 */
#include "platform/error.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>
#ifdef _WIN32
#include <io.h>  // chmod
#endif

#include <gtest/gtest.h>

#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

// Runs `fn`, which must raise Error, and hands back the error.
template <typename Fn>
Error Raised(Fn fn) {
  try {
    fn();
  } catch (const Error& e) {
    // Returns a copy, since the caught exception is gone once the handler ends.
    return e;
  }
  // ADD_FAILURE marks the test as failed but lets it run on, so a value is still needed; this one
  // has cause kOther and an empty subject.
  ADD_FAILURE() << "no error raised";
  return Error("none");
}

// The file operations say what went wrong and with which file, besides their message.
TEST(ErrorTest, FileErrorsCarryTheirCauseAndFile) {
  testing_util::TempDir dir;
  const std::string missing = dir.ProgramDir() + "missing.dat";
  Error e = Raised([&] { FileStream::Open(missing, OpenMode::kReadShared); });
  EXPECT_EQ(e.cause(), ErrorCause::kNotFound) << e.what();
  EXPECT_EQ(e.subject(), missing);

  dir.WriteFile("folder/x", "x");
  const std::string folder = dir.ProgramDir() + "folder";
  e = Raised([&] { FileStream::Open(folder, OpenMode::kReadShared); });
  EXPECT_EQ(e.cause(), ErrorCause::kIsFolder) << e.what();
  EXPECT_EQ(e.subject(), folder);

  dir.WriteFile("launcher.ini", "[Options]\r\n");
  // 0444 takes away the owner's write permission. The assertion stops the test if that fails,
  // because the write below would then go through.
  ASSERT_EQ(chmod(dir.Child("launcher.ini").c_str(), 0444), 0);
  const std::string ini = dir.ProgramDir() + "launcher.ini";
  e = Raised([&] { WriteFileAtomically(ini, "x"); });
  chmod(dir.Child("launcher.ini").c_str(), 0644);
  EXPECT_EQ(e.cause(), ErrorCause::kReadOnly) << e.what();
  EXPECT_EQ(e.subject(), ini);
}

#ifndef _WIN32
TEST(ErrorTest, AWriteBeyondTheRoomLeftIsAFullDisk) {
  testing_util::TempDir dir;
  const std::string path = dir.ProgramDir() + "big.dat";
  auto file = FileStream::Open(path, OpenMode::kCreate);
  // Twice the 4096 given to the limiter, so the data cannot all fit.
  const std::string data(8192, 'x');
  // Declared out here so the error outlives the inner scope, which ends the limiter before the
  // checks run.
  Error e("none");
  {
    testing_util::FileSizeLimit limit(4096);
    e = Raised([&] { file->WriteAll(data.data(), static_cast<int64_t>(data.size())); });
  }
  EXPECT_EQ(e.cause(), ErrorCause::kDiskFull) << e.what();
  EXPECT_EQ(e.subject(), path);
  EXPECT_STREQ(e.what(), "Stream write error");  // the message callers compare stays
}
#endif

// The system's codes of each cause the player is told about.
TEST(ErrorTest, SystemCodesHaveTheirCauses) {
  struct Case {
    int code;
    ErrorCause cause;
  };
#ifndef _WIN32
  // EINVAL has no case of its own and so checks the default branch.
  const std::vector<Case> cases = {
      {ENOSPC, ErrorCause::kDiskFull},    {EDQUOT, ErrorCause::kDiskFull},
      {EFBIG, ErrorCause::kDiskFull},     {EACCES, ErrorCause::kAccessDenied},
      {EPERM, ErrorCause::kAccessDenied}, {EROFS, ErrorCause::kReadOnly},
      {ENOENT, ErrorCause::kNotFound},    {EBUSY, ErrorCause::kInUse},
      {EISDIR, ErrorCause::kIsFolder},    {EIO, ErrorCause::kIo},
      {ENOMEM, ErrorCause::kOutOfMemory}, {EINVAL, ErrorCause::kOther},
  };
#else  // the Windows error codes of the same causes
  const std::vector<Case> cases = {
      {112, ErrorCause::kDiskFull},  {39, ErrorCause::kDiskFull}, {5, ErrorCause::kAccessDenied},
      {19, ErrorCause::kReadOnly},   {2, ErrorCause::kNotFound},  {3, ErrorCause::kNotFound},
      {32, ErrorCause::kInUse},      {33, ErrorCause::kInUse},    {29, ErrorCause::kIo},
      {8, ErrorCause::kOutOfMemory}, {87, ErrorCause::kOther},
  };
#endif
  // EXPECT_EQ goes on after a mismatch, and the streamed code tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(CauseOfSystemError(c.code), c.cause) << c.code;
}

TEST(ErrorTest, SystemCodesOfNoParticularMeaningAreOther) {
  EXPECT_EQ(CauseOfSystemError(0), ErrorCause::kOther);
  try {
    ThrowSystemError("Cannot do it", 0, "/x");
  } catch (const Error& e) {
    EXPECT_EQ(e.cause(), ErrorCause::kOther);
    EXPECT_EQ(e.subject(), "/x");
    // With start 0, rfind can match only at the beginning, so this tests the prefix; the text
    // after it is the system's own.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot do it: ", 0), 0u);
  }
  EXPECT_EQ(CauseOf(std::runtime_error("x")), ErrorCause::kOther);
  EXPECT_EQ(CauseOf(std::bad_alloc()), ErrorCause::kOutOfMemory);
  EXPECT_EQ(CauseOf(Error("x", ErrorCause::kInUse)), ErrorCause::kInUse);
}

}  // namespace
}  // namespace platform
