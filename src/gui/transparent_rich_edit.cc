/*
 * Sets up a read-only, centred text log without a background and appends coloured fragments to its
 * end. AppendFragment writes through a cursor of its own, then moves the control's cursor there
 * and resets its format. Each change of the text is passed on as LogChange. Painting puts the
 * optional picture down first and lets QTextEdit draw the text over it.
 */
#include "gui/transparent_rich_edit.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

namespace gui {
namespace {

// The style is a set of bits, so bold and italic can be combined. Each attribute is also switched
// off explicitly when its bit is missing, so a fragment takes over nothing from the text before
// it.
QTextCharFormat FragmentFormat(shell::Rgb colour, uint8_t style) {
  QTextCharFormat format;
  format.setForeground(QColor(colour.r, colour.g, colour.b));
  format.setFontWeight((style & shell::kBold) ? QFont::Bold : QFont::Normal);
  format.setFontItalic((style & shell::kItalic) != 0);
  format.setFontUnderline((style & shell::kUnderline) != 0);
  format.setFontStrikeOut((style & shell::kStrikeOut) != 0);
  return format;
}

}  // namespace

TTransparentRichEdit::TTransparentRichEdit(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // No Tab stop: Tab goes from button to button; a click still lets the text be selected.
  setFocusPolicy(Qt::ClickFocus);
  setTabChangesFocus(true);
  setContextMenuPolicy(Qt::NoContextMenu);
  // No background of its own: what lies beneath shows through.
  setAttribute(Qt::WA_TranslucentBackground);
  // The viewport is a widget of its own and would fill its area even with the frame widget's
  // filling turned off.
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Window, Qt::transparent);
  pal.setColor(QPalette::Text, Qt::white);
  pal.setColor(QPalette::Highlight, QColor(255, 205, 70, 110));
  pal.setColor(QPalette::HighlightedText, Qt::white);
  setPalette(pal);
  viewport()->setPalette(pal);
  document()->setDocumentMargin(4);
  QTextOption option = document()->defaultTextOption();
  option.setAlignment(Qt::AlignHCenter);
  document()->setDefaultTextOption(option);
  QTextCursor cursor(document());
  // The document's first block exists already, so it is centred here; later blocks get the same
  // format in AppendFragment.
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  cursor.setBlockFormat(centred);
  setCurrentCharFormat(FragmentFormat(shell::kWhite, shell::kPlain));
  connect(this, &QTextEdit::textChanged, this, &TTransparentRichEdit::LogChange);
}

void TTransparentRichEdit::SetBackground(const QPixmap& picture) {
  FBackground = picture;
  viewport()->update();
}

void TTransparentRichEdit::AppendFragment(const std::string& text, shell::Rgb colour, uint8_t style,
                                          bool new_line) {
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  if (new_line) {
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.insertBlock(centred, FragmentFormat(shell::kWhite, shell::kPlain));
  }
  cursor.insertText(QString::fromStdString(text), FragmentFormat(colour, style));
  // What comes next without attributes of its own is white and plain.
  cursor.movePosition(QTextCursor::End);
  // This drops any selection the user has made. It has to come before setCurrentCharFormat, which
  // would otherwise apply white and plain to the selected text instead of to what is typed next.
  setTextCursor(cursor);
  setCurrentCharFormat(FragmentFormat(shell::kWhite, shell::kPlain));
}

void TTransparentRichEdit::paintEvent(QPaintEvent* event) {
  if (!FBackground.isNull()) {
    // The painter lives only in this block: it must be finished before the base class opens its
    // own on the same viewport. The picture is drawn at the viewport's origin, so it stays put
    // when the text scrolls.
    QPainter painter(viewport());
    painter.setClipRegion(event->region());
    painter.drawPixmap(0, 0, FBackground);
  }
  QTextEdit::paintEvent(event);
}

}  // namespace gui
