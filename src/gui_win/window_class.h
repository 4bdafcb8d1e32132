#pragma once

#include <windows.h>

#include "window/guarded.h"

namespace gui_win {

// Registers the window class `name` with `proc` unless the program has already done so;
// `background` as WNDCLASSEXW's (none: the window paints all of itself).
void RegisterWindowClass(const wchar_t* name, WNDPROC proc, HBRUSH background = nullptr);

// The body of the window procedure of a window owned by an object of `T`, passed as
// CreateWindowExW's last argument: it keeps the window's handle in the object's `handle` member
// from WM_NCCREATE on, and hands every message to its `handler`. With `guarded`, what the handler
// raises goes to the application's exception handler and the message gets the default handling.
template <typename T>
LRESULT DispatchToObject(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, HWND T::*handle,
                         LRESULT (T::*handler)(UINT, WPARAM, LPARAM), bool guarded = true) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->*handle = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  if (!guarded) return (self->*handler)(msg, wp, lp);
  LRESULT result = 0;
  bool handled = false;
  window::Guarded([&] {
    result = (self->*handler)(msg, wp, lp);
    handled = true;
  });
  return handled ? result : DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace gui_win
