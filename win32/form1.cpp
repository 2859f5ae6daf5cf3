#include "win32/form1.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "render/wav.h"
#include "win32/controls.h"
#include "win32/optionsbox.h"
#include "win32/wintext.h"
#include "windows/resources.h"

namespace kelvox::win32 {

namespace {

const wchar_t kClassName[] = L"kelvoxForm1";

// The program's icon in its resources (windows/*.rc).

enum : int {
    idOptions1 = 201,
    idExit1,
    idS1,
    idAbout1,
};
// Tells what could not be used in the settings file once the window is up.
constexpr UINT kTellLoadProblems = WM_APP + 1;

// A control's place in the client area at 96 dpi, as designed.
struct Place {
    int id, left, top, width, height;
};
constexpr Place kPlaces[] = {
    {idBevel1, 0, 0, 305, 2},        {idStaticText1, 16, 30, 82, 16}, {idSpinEdit1, 104, 24, 57, 21},
    {idStaticText2, 16, 78, 80, 16}, {idSpinEdit2, 104, 72, 57, 21},  {idButton2, 200, 24, 97, 25},
    {idButton1, 200, 72, 97, 25},    {idCheckBox1, 24, 112, 137, 17},
};
// The width of a spin edit's arrows at 96 dpi.
constexpr int kArrowsWidth = 16;
// The form's outer size and place at 96 dpi.
constexpr int kLeft = 192, kTop = 107, kWidth = 317, kHeight = 199;

// '|' between descriptions and patterns, as the flow keeps filters, to the
// NUL-separated list, ended by two NULs, that the common dialogs take.
std::wstring dialogfilter(const std::string& filter) {
    if (filter.empty()) return std::wstring();
    std::wstring list = wide(filter);
    std::replace(list.begin(), list.end(), L'|', L'\0');
    list.push_back(L'\0');
    list.push_back(L'\0');
    return list;
}

// What a spin edit takes from the keyboard: digits, signs and control keys,
// as the Qt window's. (A decimal separator could never make an integer.)
// Anything else is refused with a beep.
LRESULT CALLBACK spinkeys(HWND edit, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    if (message == WM_CHAR) {
        const auto c = static_cast<wchar_t>(wparam);
        if (c >= L' ' && (c < L'0' || c > L'9') && c != L'+' && c != L'-') {
            ::MessageBeep(MB_OK);
            return 0;
        }
    }
    return ::DefSubclassProc(edit, message, wparam, lparam);
}

// The width of a control's text in `font`.
int textwidth(HWND control, HFONT font) {
    const std::wstring text = textof(control);
    HDC dc = ::GetDC(control);
    HGDIOBJ old = ::SelectObject(dc, font);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return size.cx;
}

}  // namespace

bool spininteger(const std::wstring& text, int* value) { return parseinteger(utf8(text), value); }

int spinvalue(const std::wstring& text, int minimum) {
    int value = 0;
    return spininteger(text, &value) ? value : minimum;
}

HFONT windowfont(UINT dpi) {
    return ::CreateFontW(-scaled(12, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE,
                         L"\xFF2D\xFF33 \xFF30\x30B4\x30B7\x30C3\x30AF");  // ＭＳ Ｐゴシック
}

UINT dpiof(HWND window) {
    const UINT dpi = ::GetDpiForWindow(window);
    return dpi == 0 ? 96 : dpi;
}

Form1::Form1(HINSTANCE instance, Launcher& launcher, const std::string& configpath)
    : instance_(instance), flow_(*this, launcher, configpath) {}

Form1::~Form1() {
    if (window_) ::DestroyWindow(window_);
    if (font_) ::DeleteObject(font_);
}

bool Form1::create(int show) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Form1::windowproc;
    wc.hInstance = instance_;
    wc.hIcon = ::LoadIconW(instance_, MAKEINTRESOURCEW(KELVOX_ICON));
    if (!wc.hIcon) wc.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    wc.hIconSm = wc.hIcon;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

    // Resizable, with a minimize button but no maximize button; Tab moves
    // between the controls.
    const DWORD style =
        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, wide(formcaption::form).c_str(), style,
                                kLeft, kTop, kWidth, kHeight, nullptr, nullptr, instance_, this);
    if (!window_) return false;
    createmenu();
    createcontrols();
    dpi_ = dpiof(window_);
    layout(dpi_);
    if (dpi_ != 96)
        ::SetWindowPos(window_, nullptr, 0, 0, scaled(kWidth, dpi_), scaled(kHeight, dpi_),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    flow_.create();
    ::ShowWindow(window_, show);
    ::UpdateWindow(window_);
    lastfocus_ = Button2;
    ::SetFocus(Button2);
    ::PostMessageW(window_, kTellLoadProblems, 0, 0);
    return true;
}

void Form1::createmenu() {
    HMENU bar = ::CreateMenu();
    HMENU file = ::CreatePopupMenu();
    ::AppendMenuW(file, MF_STRING, idOptions1, wide(formcaption::options).c_str());
    ::AppendMenuW(file, MF_STRING, idExit1, wide(formcaption::exit).c_str());
    HMENU help = ::CreatePopupMenu();
    ::AppendMenuW(help, MF_STRING, idS1, wide(formcaption::support).c_str());
    ::AppendMenuW(help, MF_STRING, idAbout1, wide(formcaption::about).c_str());
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), wide(formcaption::file).c_str());
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), wide(formcaption::help).c_str());
    ::SetMenu(window_, bar);
}

void Form1::createcontrols() {
    const auto make = [this](const wchar_t* kind, const wchar_t* text, DWORD style, int id,
                             DWORD exstyle = 0) {
        return ::CreateWindowExW(exstyle, kind, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    };
    // Made in the design's tab order: the order of creation is the order Tab
    // goes through them.
    Bevel1 = make(WC_STATICW, L"", SS_ETCHEDHORZ, idBevel1);
    Button2 = make(WC_BUTTONW, wide(formcaption::play).c_str(), WS_TABSTOP | BS_PUSHBUTTON, idButton2);
    Button1 = make(WC_BUTTONW, wide(formcaption::output).c_str(), WS_TABSTOP | BS_PUSHBUTTON, idButton1);
    const auto spin = [&](int editid, int updownid, int minimum, int maximum, int value, HWND* updown) {
        HWND edit = make(WC_EDITW, std::to_wstring(value).c_str(), WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT,
                         editid, WS_EX_CLIENTEDGE);
        ::SetWindowSubclass(edit, &spinkeys, 0, 0);
        // Placed by layout(), not by the up-down control itself, which would
        // let it overlap the edit's border and miss the designed width.
        *updown = make(UPDOWN_CLASSW, L"", UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, updownid);
        ::SendMessageW(*updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
        ::SendMessageW(*updown, UDM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
        return edit;
    };
    SpinEdit1 = spin(idSpinEdit1, idUpDown1, kMinFrequency, kMaxFrequency, 800, &UpDown1);
    SpinEdit2 = spin(idSpinEdit2, idUpDown2, kMinSpeed, kMaxSpeed, 100, &UpDown2);
    StaticText1 =
        make(WC_STATICW, wide(formcaption::frequency).c_str(), SS_LEFT | SS_NOPREFIX, idStaticText1);
    StaticText2 = make(WC_STATICW, wide(formcaption::speed).c_str(), SS_LEFT | SS_NOPREFIX, idStaticText2);
    CheckBox1 =
        make(WC_BUTTONW, wide(formcaption::stereo).c_str(), WS_TABSTOP | BS_AUTOCHECKBOX, idCheckBox1);
}

// Every control at its designed place and the font at its size, for `dpi`.
void Form1::layout(UINT dpi) {
    HFONT old = font_;
    font_ = windowfont(dpi);
    const int arrows = scaled(kArrowsWidth, dpi);
    for (const Place& p : kPlaces) {
        HWND control = ::GetDlgItem(window_, p.id);
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        const int left = scaled(p.left, dpi), top = scaled(p.top, dpi);
        int width = scaled(p.width, dpi);
        const int height = scaled(p.height, dpi);
        // The captions were measured in the window's own font. Where another
        // font stands in for it, a wider one, these grow to the right, into
        // free space, rather than cut their text.
        if (p.id == idStaticText1 || p.id == idStaticText2 || p.id == idCheckBox1) {
            int needed = textwidth(control, font_);
            if (p.id == idCheckBox1) needed += ::GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi) + scaled(6, dpi);
            width = std::max(width, needed);
        }
        // A spin edit's arrows take their room from the right of its width.
        HWND updown = p.id == idSpinEdit1 ? UpDown1 : p.id == idSpinEdit2 ? UpDown2 : nullptr;
        if (updown) {
            width -= arrows;
            ::MoveWindow(updown, left + width, top, arrows, height, TRUE);
        }
        ::MoveWindow(control, left, top, width, height, TRUE);
    }
    ::InvalidateRect(window_, nullptr, TRUE);
    if (old) ::DeleteObject(old);
}

int Form1::run() {
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (keypress(msg)) continue;
        if (window_ && ::IsDialogMessageW(window_, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

// Enter presses the button that has the focus, as in a dialog box.
bool Form1::keypress(MSG& msg) {
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_RETURN) return false;
    if (msg.hwnd != Button1 && msg.hwnd != Button2) return false;
    ::SendMessageW(msg.hwnd, BM_CLICK, 0, 0);
    return true;
}

LRESULT CALLBACK Form1::windowproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Form1*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Form1*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT Form1::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            command(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
            return 0;
        case WM_VSCROLL:
            // The arrows belong to their box: using them puts the focus in it,
            // so that leaving it keeps the value, as typing would.
            if (reinterpret_cast<HWND>(lparam) == UpDown1) ::SetFocus(SpinEdit1);
            if (reinterpret_cast<HWND>(lparam) == UpDown2) ::SetFocus(SpinEdit2);
            return 0;
        case WM_SETCURSOR:
            if (busy_) {
                ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
                return TRUE;
            }
            break;
        case WM_CTLCOLORSTATIC:
            // The static texts on the form's own button-face colour.
            ::SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        case WM_DPICHANGED: {
            dpi_ = HIWORD(wparam);
            layout(dpi_);
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        // The control that had the focus gets it back when the window is
        // active again, as in a dialog box.
        case WM_ACTIVATE:
            if (LOWORD(wparam) == WA_INACTIVE) {
                HWND focus = ::GetFocus();
                if (focus && ::GetParent(focus) == window_) lastfocus_ = focus;
            } else if (lastfocus_ && !HIWORD(wparam)) {
                ::SetFocus(lastfocus_);
                return 0;
            }
            break;
        case WM_SETFOCUS:
            if (lastfocus_) ::SetFocus(lastfocus_);
            return 0;
        case kTellLoadProblems:
            flow_.tellloadproblems();
            return 0;
        case WM_CLOSE:
            flow_.formchanged();
            ::DestroyWindow(window_);
            return 0;
        case WM_DESTROY:
            window_ = nullptr;
            ::PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

void Form1::command(int id, int code, HWND control) {
    (void)control;
    switch (id) {
        case idButton1:
            if (code == BN_CLICKED) flow_.Button1Click();
            break;
        case idButton2:
            if (code == BN_CLICKED) flow_.Button2Click();
            break;
        case idCheckBox1:
            if (code == BN_CLICKED) flow_.formchanged();
            break;
        case idSpinEdit1:
        case idSpinEdit2:
            if (code == EN_KILLFOCUS) {
                clampspin(id);
                flow_.formchanged();
            }
            break;
        case idOptions1:
            flow_.Options1Click();
            break;
        case idExit1:
            ::SendMessageW(window_, WM_CLOSE, 0, 0);
            break;
        case idS1:
            flow_.S1Click();
            break;
        case idAbout1:
            flow_.About1Click();
            break;
        default:
            break;
    }
}

// Losing the focus brings an integer outside the range into it, so that a
// button pressed next sees a value inside; an emptied box stays empty.
void Form1::clampspin(int which) {
    HWND edit = which == idSpinEdit1 ? SpinEdit1 : SpinEdit2;
    const int low = which == idSpinEdit1 ? kMinFrequency : kMinSpeed;
    const int high = which == idSpinEdit1 ? kMaxFrequency : kMaxSpeed;
    int value = 0;
    if (!spininteger(textof(edit), &value)) return;
    const int clamped = std::clamp(value, low, high);
    if (clamped != value) ::SetWindowTextW(edit, std::to_wstring(clamped).c_str());
}

bool Form1::openfile(FileChoice& dialog) { return filedialog(dialog, false); }

bool Form1::savefile(FileChoice& dialog) { return filedialog(dialog, true); }

// The common dialogs as the design has them: a name that does not exist may
// be typed to open, and saving neither asks before replacing a file nor
// adds an extension.
bool Form1::filedialog(FileChoice& dialog, bool save) {
    std::vector<wchar_t> name(32768, L'\0');
    const std::wstring initial = wide(dialog.filename);
    std::copy_n(initial.begin(), std::min(initial.size(), name.size() - 1), name.begin());
    const std::wstring filter = dialogfilter(dialog.filter);
    const std::wstring folder = wide(dialog.initialdir);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window_;
    ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = static_cast<DWORD>(std::max(dialog.filterindex, 1));
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    const BOOL chosen = save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
    if (!chosen) return false;
    dialog.filename = utf8(name.data());
    dialog.filterindex = static_cast<int>(ofn.nFilterIndex);
    return true;
}

void Form1::message(const std::string& text, const std::string& detail) {
    const std::string shown = detail.empty() ? text : text + "\r\n\r\n" + detail;
    ::MessageBoxW(window_, wide(shown).c_str(), wide(formcaption::form).c_str(), MB_OK);
}

void Form1::information(const std::string& text) {
    ::MessageBoxW(window_, wide(text).c_str(), L"Information", MB_OK | MB_ICONINFORMATION);
}

bool Form1::options(const FormSettings& form, OptionSettings& options) {
    return showoptions(instance_, window_, dpi_, form, options);
}

void Form1::setbusy(bool busy) {
    busy_ = busy;
    ::SetCursor(::LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

void Form1::caption(const std::string& text) { ::SetWindowTextW(window_, wide(text).c_str()); }

void Form1::repaint() {
    ::RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Paints and messages sent by the system; clicks and keys wait in the queue.
void Form1::processevents() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT | PM_QS_SENDMESSAGE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void Form1::showform(const FormSettings& form) {
    ::SetWindowTextW(SpinEdit1, std::to_wstring(form.frequency).c_str());
    ::SetWindowTextW(SpinEdit2, std::to_wstring(form.speed).c_str());
    ::SendMessageW(CheckBox1, BM_SETCHECK, form.stereo ? BST_CHECKED : BST_UNCHECKED, 0);
}

FormSettings Form1::readform() const {
    return {spinvalue(textof(SpinEdit1), kMinFrequency), spinvalue(textof(SpinEdit2), kMinSpeed),
            ::SendMessageW(CheckBox1, BM_GETCHECK, 0, 0) == BST_CHECKED};
}

// The Windows launcher hands the file to the shell, which keeps its player
// to itself: there is never anything to watch.
void Form1::watch(int fd, std::function<void()> ended) {
    (void)fd;
    (void)ended;
}

}  // namespace kelvox::win32
