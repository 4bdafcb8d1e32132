#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "gui_win/pictures.h"
#include "window/layout.h"

namespace gui_win {

// A button drawn from pictures: up, hot (mouse over), disabled, up-and-focused and down faces,
// each already composed over the backdrop for the colour-keyed main window. No caption and no
// focus rectangle of its own. A missing face falls back to up.
class PictureButton {
 public:
  enum class Face { kUp, kHot, kDisabled, kFocused, kDown };

  // Creates the child window of `parent` at the layout's bounds, its faces from the pictures named
  // after the button ("<name>_up", ...).
  PictureButton(const window::ButtonLayout& layout, const Pixels& backdrop, HWND parent);
  ~PictureButton();
  PictureButton(const PictureButton&) = delete;
  PictureButton& operator=(const PictureButton&) = delete;

  HWND Hwnd() const { return hwnd_; }
  const window::ButtonLayout& Layout() const { return layout_; }
  void OnClick(std::function<void()> fn) { on_click_ = std::move(fn); }

  // The hint; a hidden one is kept but not shown.
  void SetHint(const std::string& hint) { hint_ = hint; }
  const std::string& Hint() const { return hint_; }

  // The face the button shows now.
  Face CurrentFace() const;

  // A click, as a mouse or the keyboard gives it.
  void Click();

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void Paint();

  window::ButtonLayout layout_;
  HWND hwnd_ = nullptr;
  std::unique_ptr<Dib> faces_[5];
  std::function<void()> on_click_;
  std::string hint_;
  bool hot_ = false;
  bool pressed_ = false;
  bool focused_ = false;
};

}  // namespace gui_win
