// kelvox-inspect.exe TITLE [CLASS]: what a top-level window with that title
// (and of that window class) holds,
// as the window itself has it, for the window's tests. One line each, UTF-8:
//   window LEFT TOP WIDTH HEIGHT          (outer, on the screen)
//   client LEFT TOP WIDTH HEIGHT          (the client area, on the screen)
//   focus NAME                            (the control with the keyboard focus)
//   control NAME CLASS LEFT TOP WIDTH HEIGHT VISIBLE ENABLED TEXT
// where a control's place is in its window's client area, and NAME is the
// design's name for the main window's controls, else "#ID". Exit status 1
// when no such window is there.

#include <windows.h>

#include <cstdio>
#include <string>

#include "app/utf16.h"
#include "win32/controls.h"

namespace {

std::string utf8(const std::wstring& text) {
    return kelvox::utf16to8(std::u16string(text.begin(), text.end()));
}

// Line ends in a control's text would break the line format.
std::string oneline(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = '|';
    return text;
}

std::string nameof(int id) {
    for (const auto& c : kelvox::win32::kControlNames)
        if (c.id == id) return c.name;
    return "#" + std::to_string(id);
}

struct Walk {
    HWND top;
};

BOOL CALLBACK eachchild(HWND child, LPARAM param) {
    const HWND top = reinterpret_cast<Walk*>(param)->top;
    if (::GetParent(child) != top) return TRUE;  // the parts of a control (a combo box's edit) are its own
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&r), 2);
    wchar_t kind[64] = {};
    ::GetClassNameW(child, kind, 64);
    // GetWindowText gives another process's controls' captions only, not
    // what an edit box holds: WM_GETTEXT asks the control itself.
    std::wstring text(4096, L'\0');
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutW(child, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                               SMTO_ABORTIFHUNG, 5000, &copied))
        copied = 0;
    text.resize(static_cast<std::size_t>(copied));
    std::printf("control %s %s %ld %ld %ld %ld %d %d %s\n", nameof(::GetDlgCtrlID(child)).c_str(),
                utf8(kind).c_str(), r.left, r.top, r.right - r.left, r.bottom - r.top,
                ::IsWindowVisible(child) ? 1 : 0, ::IsWindowEnabled(child) ? 1 : 0,
                oneline(utf8(text)).c_str());
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("Usage: kelvox-inspect TITLE [CLASS]\n", stderr);
        return 2;
    }
    // Places in pixels, as the window has them, whatever the display's density.
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    HWND top = ::FindWindowW(argc == 3 ? argv[2] : nullptr, argv[1]);
    if (!top) return 1;
    RECT outer{}, client{};
    ::GetWindowRect(top, &outer);
    ::GetClientRect(top, &client);
    POINT origin{0, 0};
    ::ClientToScreen(top, &origin);
    std::printf("window %ld %ld %ld %ld\n", outer.left, outer.top, outer.right - outer.left,
                outer.bottom - outer.top);
    std::printf("client %ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    if (::GetGUIThreadInfo(::GetWindowThreadProcessId(top, nullptr), &thread) && thread.hwndFocus &&
        ::GetParent(thread.hwndFocus) == top)
        std::printf("focus %s\n", nameof(::GetDlgCtrlID(thread.hwndFocus)).c_str());
    Walk walk{top};
    ::EnumChildWindows(top, &eachchild, reinterpret_cast<LPARAM>(&walk));
    return 0;
}
