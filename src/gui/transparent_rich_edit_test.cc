/*
 * Checks the log control by reading back its document and palette rather than its pixels, and the
 * log panel's scrolling inside the launcher's window. Fragments are recovered from the last
 * paragraph, where Qt keeps a run of equal formatting as one piece, so the number of pieces and
 * their colours show whether an append kept its own format.
 */
#include "gui/transparent_rich_edit.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <string>
#include <vector>

#include "gui/gui_test_util.h"
#include "shell/messages.h"

namespace gui::testing {
namespace {

// One run of text with its formatting, copied out of the document so that tests compare plain
// values.
struct Piece {
  std::string text;
  QColor colour;
  bool bold, italic, underline, strike;
};

// The fragments of the log's last line.
std::vector<Piece> LastLine(const TTransparentRichEdit& log) {
  std::vector<Piece> out;
  QTextBlock block = log.document()->lastBlock();
  // An empty last block has no fragments and gives an empty vector.
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    QTextFragment f = it.fragment();
    QTextCharFormat c = f.charFormat();
    out.push_back({f.text().toStdString(), c.foreground().color(), c.fontWeight() == QFont::Bold,
                   c.fontItalic(), c.fontUnderline(), c.fontStrikeOut()});
  }
  return out;
}

TEST(TransparentRichEditTest, FragmentsKeepTheirColoursAndLaterTextIsWhite) {
  TTransparentRichEdit log(nullptr);
  // The new line leaves a blank first paragraph, which LastLine does not look at.
  log.AppendFragment("Тестирование обновления ", shell::kWhite, shell::kPlain, true);
  log.AppendFragment("57", shell::kAmber, shell::kPlain, false);
  log.AppendFragment(" ошибка", shell::kRed, shell::kPlain, false);
  // Text inserted afterwards without attributes of its own.
  log.insertPlainText(" далее");
  std::vector<Piece> line = LastLine(log);
  // White, amber, red and white again make four pieces. Had the inserted text taken on the red, it
  // would have joined the third piece and left three.
  ASSERT_EQ(line.size(), 4u);
  EXPECT_EQ(line[0].text, "Тестирование обновления ");
  EXPECT_EQ(line[0].colour, QColor(255, 255, 255));
  EXPECT_EQ(line[1].text, "57");
  EXPECT_EQ(line[1].colour, QColor(255, 205, 70));
  EXPECT_EQ(line[2].text, " ошибка");
  EXPECT_EQ(line[2].colour, QColor(237, 83, 52));
  EXPECT_EQ(line[3].text, " далее");
  EXPECT_EQ(line[3].colour, QColor(255, 255, 255));
  EXPECT_FALSE(line[3].bold);
}

TEST(TransparentRichEditTest, NewLinesAndEmptyFragments) {
  TTransparentRichEdit log(nullptr);
  log.AppendFragment("первая", shell::kAmber, shell::kPlain, false);
  // No new line was asked for, so the text went into the block the document starts with.
  EXPECT_EQ(log.document()->blockCount(), 1);
  log.AppendFragment("", shell::kWhite, shell::kPlain, true);  // an empty line
  log.AppendFragment("третья", shell::kGreen, shell::kPlain, true);
  log.AppendFragment(" и дальше", shell::kWhite, shell::kPlain, false);
  // The middle line is empty, and the last append continued the third line instead of starting a
  // fourth.
  EXPECT_EQ(log.toPlainText().toStdString(), "первая\n\nтретья и дальше");
  // Paragraphs are centred.
  for (QTextBlock b = log.document()->begin(); b.isValid(); b = b.next()) {
    // The mask leaves out vertical flags. The first block gets its alignment from the constructor,
    // the later ones from AppendFragment.
    EXPECT_EQ(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  }
}

TEST(TransparentRichEditTest, StylesOfAFragment) {
  struct Case {
    uint8_t style;
    bool bold, italic, underline, strike;
  };
  // The pairs show that style bits combine without switching on the others.
  const Case cases[] = {{shell::kPlain, false, false, false, false},
                        {shell::kBold, true, false, false, false},
                        {shell::kItalic | shell::kUnderline, false, true, true, false},
                        {shell::kStrikeOut | shell::kBold, true, false, false, true}};
  for (const Case& c : cases) {
    // A fresh control for each case, so that "x" is the one fragment found.
    TTransparentRichEdit log(nullptr);
    log.AppendFragment("x", shell::kGreen, c.style, false);
    Piece p = LastLine(log).at(0);
    // The cast prints the style as a number; a uint8_t would be printed as a character.
    EXPECT_EQ(p.bold, c.bold) << int(c.style);
    EXPECT_EQ(p.italic, c.italic) << int(c.style);
    EXPECT_EQ(p.underline, c.underline) << int(c.style);
    EXPECT_EQ(p.strike, c.strike) << int(c.style);
  }
}

TEST(TransparentRichEditTest, LeavesItsBackgroundUnpainted) {
  TTransparentRichEdit log(nullptr);
  EXPECT_TRUE(log.Background().isNull());
  EXPECT_FALSE(log.viewport()->autoFillBackground());
  EXPECT_EQ(log.palette().color(QPalette::Base).alpha(), 0);
  EXPECT_TRUE(log.isReadOnly());
}

TEST_F(WindowTest, LogPanelKeepsTheLastLineInView) {
  MakeClientFolder();
  Open();
  ShowWithoutAutoUpdate();
  QScrollBar* bar = Main().Log()->verticalScrollBar();
  for (int i = 0; i < 120; ++i) {
    shell::LogMessage("строка " + std::to_string(i), shell::kWhite, shell::kPlain, true);
    // Lets pending layout and scrolling happen after each line.
    QApplication::processEvents();
  }
  // Without an overflow both values below could be 0 and the comparison would prove nothing.
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  // The last line is on screen: its block lies within the viewport.
  QTextCursor end(Main().Log()->document());
  end.movePosition(QTextCursor::End);
  // cursorRect uses viewport coordinates, so it can be compared with the viewport's rectangle
  // directly.
  const QRect last = Main().Log()->cursorRect(end);
  EXPECT_TRUE(Main().Log()->viewport()->rect().contains(last)) << last.y();
}

}  // namespace
}  // namespace gui::testing
