#include "gui_win/rich_log.h"

#include <richedit.h>

#include <stdexcept>

#include "gui_win/pictures.h"
#include "gui_win/win_text.h"

namespace gui_win {
namespace {

// Arial with a character height of 12 pixels, in twips at 96 dots per inch.
constexpr LONG kLogFontTwips = 12 * 1440 / 96;

// The most characters the panel holds: a full check of a large client writes several megabytes
// of lines, far past the control's default of 32,767, after which it would take no more text.
constexpr LPARAM kMaxLogCharacters = 16 * 1024 * 1024;

}  // namespace

RichLog::RichLog(HWND parent, window::Bounds bounds) {
  static HMODULE library = LoadLibraryW(L"msftedit.dll");
  if (library == nullptr) throw std::runtime_error("msftedit.dll is missing");
  hwnd_ = CreateWindowExW(0, MSFTEDIT_CLASS, L"",
                          WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                          bounds.left, bounds.top, bounds.width, bounds.height, parent, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  if (hwnd_ == nullptr) throw std::runtime_error("cannot create the log panel");
  SendMessageW(hwnd_, EM_EXLIMITTEXT, 0, kMaxLogCharacters);
  SetWindowTextW(hwnd_, L"");
  SendMessageW(hwnd_, EM_SETBKGNDCOLOR, 0, Ref(window::kTransparentColour));
  CHARFORMAT2W all{};
  all.cbSize = sizeof(all);
  all.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_CHARSET | CFM_BOLD | CFM_ITALIC |
               CFM_UNDERLINE | CFM_STRIKEOUT;
  all.yHeight = kLogFontTwips;
  all.crTextColor = RGB(255, 255, 255);
  all.bCharSet = RUSSIAN_CHARSET;
  lstrcpynW(all.szFaceName, L"Arial", LF_FACESIZE);
  SendMessageW(hwnd_, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&all));
  FitWholeLines();
  PARAFORMAT2 centred{};
  centred.cbSize = sizeof(centred);
  centred.dwMask = PFM_ALIGNMENT;
  centred.wAlignment = PFA_CENTER;
  SendMessageW(hwnd_, EM_SETSEL, 0, -1);
  SendMessageW(hwnd_, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&centred));
  SendMessageW(hwnd_, EM_SETSEL, 0, 0);
  // The main window hears of every change (EN_CHANGE) and scrolls to the end.
  SendMessageW(hwnd_, EM_SETEVENTMASK, 0, ENM_CHANGE);
}

int RichLog::LineHeight() {
  // Two lines of the panel's font: the distance between their tops.
  SendMessageW(hwnd_, EM_SETSEL, 0, -1);
  SendMessageW(hwnd_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"x\rx"));
  POINTL first{}, second{};
  SendMessageW(hwnd_, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&first), 0);
  SendMessageW(hwnd_, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&second), 2);
  SendMessageW(hwnd_, EM_SETSEL, 0, -1);
  SendMessageW(hwnd_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
  return static_cast<int>(second.y - first.y);
}

void RichLog::FitWholeLines() {
  // Text is laid out in a rectangle a whole number of lines high, so the panel scrolled to its
  // end shows no line cut in half at the top.
  const int line = LineHeight();
  RECT r;
  GetClientRect(hwnd_, &r);
  if (line <= 0 || r.bottom - r.top < line) return;
  r.bottom = r.top + (r.bottom - r.top) / line * line;
  SendMessageW(hwnd_, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&r));
}

RichLog::~RichLog() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

// A paragraph break counts as one character because GTL_USECRLF is not given, which matches the
// positions EM_SETSEL takes.
int RichLog::Length() const {
  GETTEXTLENGTHEX how{GTL_NUMCHARS | GTL_PRECISE, 1200};
  return static_cast<int>(
      SendMessageW(hwnd_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how), 0));
}

// All four effects are in the mask, so an effect missing from `style` is turned off rather than
// kept. With an empty selection the format applies to the text inserted next.
void RichLog::SetSelectionFormat(shell::Rgb colour, uint8_t style) {
  CHARFORMAT2W format{};
  format.cbSize = sizeof(format);
  format.dwMask = CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
  format.crTextColor = RGB(colour.r, colour.g, colour.b);
  if (style & shell::kBold) format.dwEffects |= CFE_BOLD;
  if (style & shell::kItalic) format.dwEffects |= CFE_ITALIC;
  if (style & shell::kUnderline) format.dwEffects |= CFE_UNDERLINE;
  if (style & shell::kStrikeOut) format.dwEffects |= CFE_STRIKEOUT;
  SendMessageW(hwnd_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

// The order is caret, format, insert, because the format holds only for the caret it was set at.
// With 10 characters in the log, a new line and "abc" put the break at 10 and the text at 11 to
// 13, and the caret ends at 14. A selection made by the user is lost.
void RichLog::AppendFragment(const std::string& text, shell::Rgb colour, uint8_t style,
                             bool new_line) {
  int end = Length();
  SendMessageW(hwnd_, EM_SETSEL, end, end);
  if (new_line) {
    // The break gets the neutral format, not that of the fragment before it.
    SetSelectionFormat(shell::kWhite, shell::kPlain);
    SendMessageW(hwnd_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"\r"));
    end = Length();
    SendMessageW(hwnd_, EM_SETSEL, end, end);
  }
  SetSelectionFormat(colour, style);
  const std::wstring wide = Wide(text);
  SendMessageW(hwnd_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
  // What comes next without attributes of its own is white and plain.
  end = Length();
  SendMessageW(hwnd_, EM_SETSEL, end, end);
  SetSelectionFormat(shell::kWhite, shell::kPlain);
  ScrollToEnd();
}

void RichLog::ScrollToEnd() { SendMessageW(hwnd_, WM_VSCROLL, SB_BOTTOM, 0); }

std::wstring RichLog::Text() const {
  const int n = Length();
  // One extra character leaves room for the terminator, even in an empty log; the resize below
  // cuts it off again.
  std::wstring out(static_cast<size_t>(n) + 1, L'\0');
  GETTEXTEX how{};
  how.cb = static_cast<DWORD>(out.size() * sizeof(wchar_t));
  how.flags = GT_DEFAULT;
  how.codepage = 1200;
  const LRESULT got = SendMessageW(hwnd_, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&how),
                                   reinterpret_cast<LPARAM>(out.data()));
  out.resize(static_cast<size_t>(got));
  return out;
}

// The control reports formats only for its selection, so the one character at `index` is selected
// and the earlier selection is put back afterwards.
COLORREF RichLog::ColourAt(int index) const {
  CHARRANGE keep{};
  SendMessageW(hwnd_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&keep));
  SendMessageW(hwnd_, EM_SETSEL, index, index + 1);
  CHARFORMAT2W format{};
  format.cbSize = sizeof(format);
  SendMessageW(hwnd_, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageW(hwnd_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&keep));
  return format.crTextColor;
}

int RichLog::AlignmentAt(int index) const {
  CHARRANGE keep{};
  SendMessageW(hwnd_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&keep));
  // An empty selection is enough here, since alignment belongs to the whole paragraph around the
  // caret.
  SendMessageW(hwnd_, EM_SETSEL, index, index);
  PARAFORMAT2 format{};
  format.cbSize = sizeof(format);
  SendMessageW(hwnd_, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format));
  SendMessageW(hwnd_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&keep));
  return format.wAlignment;
}

}  // namespace gui_win
