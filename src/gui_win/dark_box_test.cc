#include "gui_win/dark_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_win/win_text.h"

namespace gui_win {
namespace {

// The box's buttons, left to right.
std::vector<HWND> Buttons(HWND box) {
  std::vector<HWND> out;
  for (HWND h = GetWindow(box, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
    out.push_back(h);
  }
  return out;
}

void PostKey(WPARAM key) {
  HWND focus = GetFocus();
  PostMessageW(focus, WM_KEYDOWN, key, 1);
  PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
}

struct BoxCase {
  UINT type;
  std::vector<std::wstring> captions;
  std::vector<WPARAM> keys;
  int result;
};

TEST(DarkBoxTest, RussianButtonsAnsweredFromTheKeyboard) {
  // Each box costs a top-level window under Wine: the cases that tell the buttons apart.
  const BoxCase cases[] = {
      {MB_OK, {L"ОК"}, {VK_ESCAPE}, IDOK},
      {MB_OKCANCEL, {L"ОК", L"Отмена"}, {VK_RETURN}, IDOK},
      {MB_OKCANCEL, {L"ОК", L"Отмена"}, {VK_TAB, VK_SPACE}, IDCANCEL},
      {MB_OKCANCEL, {L"ОК", L"Отмена"}, {VK_ESCAPE}, IDCANCEL},
      {MB_YESNO, {L"Да", L"Нет"}, {VK_TAB, VK_RETURN}, IDNO},
      {MB_YESNO, {L"Да", L"Нет"}, {VK_TAB, VK_TAB, VK_RETURN}, IDYES},
      {MB_YESNO, {L"Да", L"Нет"}, {VK_ESCAPE}, IDNO},
  };
  for (const BoxCase& c : cases) {
    std::vector<std::wstring> captions;
    HWND focus_at_start = nullptr;
    std::vector<HWND> buttons;
    const int result =
        DarkMessageBox(nullptr, L"Вы действительно хотите остановить текущую операцию?",
                       L"Подтверждение", c.type | MB_ICONQUESTION, [&](HWND box) {
                         buttons = Buttons(box);
                         for (HWND b : buttons) captions.push_back(WindowText(b));
                         focus_at_start = GetFocus();
                         // Each key once the one before it has been handled.
                         for (WPARAM key : c.keys) {
                           PostKey(key);
                           MSG msg;
                           while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                             if (!IsDialogMessageW(box, &msg)) {
                               TranslateMessage(&msg);
                               DispatchMessageW(&msg);
                             }
                           }
                         }
                       });
    const std::string label = std::to_string(c.type) + " keys " + std::to_string(c.keys.size());
    EXPECT_EQ(captions, c.captions) << label;
    ASSERT_FALSE(buttons.empty()) << label;
    EXPECT_EQ(focus_at_start, buttons[0]) << label;
    EXPECT_EQ(result, c.result) << label;
  }
}

// Dark, with the text centred: the text's colour on the box's background at the middle of the
// text area, and the same space left and right of the text.
TEST(DarkBoxTest, DarkWithTheTextCentred) {
  COLORREF corner = 0;
  int left_ink = -1, right_ink = -1;
  DarkMessageBox(nullptr, L"Диск заполнен", L"Ошибка", MB_OK, [&](HWND box) {
    UpdateWindow(box);
    RECT client;
    GetClientRect(box, &client);
    HDC dc = GetDC(box);
    corner = GetPixel(dc, 2, 2);
    // The first and last columns with text ink on the row band above the buttons.
    const int bottom = client.bottom - 20 - 26 - 20;
    for (int x = 0; x < client.right; ++x) {
      for (int y = 20; y < bottom; ++y) {
        if (GetPixel(dc, x, y) != kDialogBack) {
          if (left_ink < 0) left_ink = x;
          right_ink = x;
          break;
        }
      }
    }
    ReleaseDC(box, dc);
    PostMessageW(box, WM_CLOSE, 0, 0);
    EXPECT_GT(left_ink, 0);
    EXPECT_NEAR(left_ink, client.right - 1 - right_ink, 3);
  });
  EXPECT_EQ(corner, kDialogBack);
}

}  // namespace
}  // namespace gui_win
