#include "verify/fetched_file.h"

#include <gtest/gtest.h>

#include "platform/file_ops.h"
#include "testing/http_test_server.h"
#include "testing/temp_dir.h"
#include "update/md5.h"

namespace verify {
namespace {

// A step that is to give up before it begins leaves the incoming copy's name alone: by then it
// may hold a later request's copy of the same file. A step that goes on makes the copy.
TEST(FetchedFileTest, AStepThatIsToGiveUpTouchesNoFile) {
  testing_util::TempDir dir;
  const std::string temp = dir.path() + "/incoming/a.txt.tmp";
  dir.WriteFile("incoming/a.txt.tmp", "a later request's copy");
  const std::string content = "the fetched file";
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopping" : "going on");
    update::FetchResult r;
    r.ok = true;
    r.body = testing_util::ZlibCompress(content);
    PrepareFetchedFile(r, "", temp, update::Md5Hex(content), [stop] { return stop; });
    EXPECT_EQ(r.prepared.done, !stop);
    EXPECT_EQ(r.prepared.error, "");
    EXPECT_EQ(platform::ReadWholeFile(temp), stop ? "a later request's copy" : content);
  }
}

}  // namespace
}  // namespace verify
