#pragma once
// The window's text at its edge with Windows: UTF-8 inside, UTF-16 in every
// W function; and what the window's controls share.

#include <windows.h>

#include <string>

#include "app/utf16.h"

namespace kelvox::win32 {

inline std::wstring wide(const std::string& utf8) { return widen(utf8); }
inline std::string utf8(const std::wstring& text) { return narrow(text); }

// The whole text of a control.
inline std::wstring textof(HWND control) {
    const int length = ::GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(control, text.data(), length + 1)));
    return text;
}

// `value` at 96 pixels per inch, at `dpi`.
inline int scaled(int value, UINT dpi) { return ::MulDiv(value, static_cast<int>(dpi), 96); }

// The integer a spin box's text holds: an optional sign and digits, nothing
// else, within the range of int. False when it holds none.
bool spininteger(const std::wstring& text, int* value);
// The same, or `minimum` when it holds none.
int spinvalue(const std::wstring& text, int minimum);

// The window's font at `dpi`: "ＭＳ Ｐゴシック", 9 points at 96 pixels per inch.
HFONT windowfont(UINT dpi);

// The dots per inch of the monitor `window` is on.
UINT dpiof(HWND window);

}  // namespace kelvox::win32
