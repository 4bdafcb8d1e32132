/*
 * Checks LinePrinter byte for byte, by having it write to a temporary file and comparing
 * everything that arrived. Each printer is told whether to act smart and how wide the terminal is,
 * so the results do not depend on where the tests run. In the expected strings "\r\x1b[K" returns
 * to the first column and erases to the end of the line.
 */
#include "platform/line_printer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testing/temp_dir.h"

namespace platform {
namespace {

// A stream kept in a file of a temporary folder, read back whole.
struct Sink {
  testing_util::TempDir dir;
  FILE* file = std::fopen(dir.Child("stream").c_str(), "wb");
  ~Sink() { std::fclose(file); }
  std::string Text() {
    // Buffered output must reach the disk before the file is read back by name.
    std::fflush(file);
    return dir.ReadFile("stream");
  }
};

TEST(LinePrinterTest, ProgressIsRewrittenInPlaceOnlyOnASmartTerminal) {
  Sink smart_sink, plain_sink;
  LinePrinter smart(smart_sink.file, true, 40), plain(plain_sink.file, false, 40);
  for (LinePrinter* p : {&smart, &plain}) {
    p->SetProgress("[#---] one");
    p->SetProgress("[##--] two");
    p->Print("a log line\n");
    // Forgets the line, so the next Print writes only its text, with no erase before it and no
    // redraw after it.
    p->ClearProgress();
    p->Print("after\n");
  }
  EXPECT_EQ(smart_sink.Text(),
            "\r\x1b[K[#---] one\r\x1b[K[##--] two\r\x1b[Ka log line\n\r\x1b[K[##--] two\r\x1b[K"
            "after\n");
  EXPECT_EQ(plain_sink.Text(), "a log line\nafter\n");
}

TEST(LinePrinterTest, AnotherPrintersTextSuspendsTheLine) {
  Sink sink;
  LinePrinter p(sink.file, true, 40);
  p.Suspend();  // nothing shown: nothing to take away
  p.SetProgress("50%");
  p.Suspend();
  std::fputs("text of another stream\n", sink.file);
  p.Resume();
  EXPECT_EQ(sink.Text(), "\r\x1b[K50%\r\x1b[Ktext of another stream\n\r\x1b[K50%");
}

TEST(LinePrinterTest, ALongLineIsElidedInTheMiddleToTheWidth) {
  // With a width of 10, three characters go to the dots and seven stay: four from the start, three
  // from the end.
  struct Case {
    const char* text;
    int width;
    const char* elided;
  } cases[] = {
      {"short", 10, "short"},
      {"exactly10!", 10, "exactly10!"},
      {"0123456789abcdef", 10, "0123...def"},
      {"Загрузка файла models.pck", 12, "Загру....pck"},  // characters, not bytes
      {"Загрузка файла models.pck", 13, "Загру...s.pck"},
      {"abcdef", 3, "..."},
      {"abcdef", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinePrinter::ElideMiddle(c.text, c.width), c.elided) << c.text << " " << c.width;
  }
  // Drawn one character short of the terminal's width, so the line never wraps.
  Sink sink;
  LinePrinter p(sink.file, true, 11);
  p.SetProgress("0123456789abcdef");
  EXPECT_EQ(sink.Text(), "\r\x1b[K0123...def");
}

}  // namespace
}  // namespace platform
