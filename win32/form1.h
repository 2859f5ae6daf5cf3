#pragma once
// The main window on Windows, drawn with the Win32 API: the design's form
// (317 x 199 at 96 dpi, its controls at their places, tab order and ranges),
// the File and Help menus. What it does is app/formflow.h's; this only draws
// controls, asks the user and passes on clicks.

#include <windows.h>

#include <string>

#include "app/formflow.h"
#include "app/player.h"

namespace kelvox::win32 {

class Form1 : private FormView {
public:
    // `launcher` must outlive the window. `configpath`: as for FormFlow.
    Form1(HINSTANCE instance, Launcher& launcher, const std::string& configpath);
    ~Form1() override;
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    // Creates and shows the window; false when Windows would not.
    bool create(int show);
    // Runs the message loop until the window closes; the program's exit status.
    int run();

    HWND handle() const { return window_; }

private:
    static LRESULT CALLBACK windowproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void createcontrols();
    void createmenu();
    void layout(UINT dpi);
    void command(int id, int code, HWND control);
    void clampspin(int which);
    bool keypress(MSG& msg);

    // FormView
    bool openfile(FileChoice& dialog) override;
    bool savefile(FileChoice& dialog) override;
    bool filedialog(FileChoice& dialog, bool save);
    void message(const std::string& text, const std::string& detail) override;
    void information(const std::string& text) override;
    bool options(const FormSettings& form, OptionSettings& options) override;
    void setbusy(bool busy) override;
    void caption(const std::string& text) override;
    void repaint() override;
    void processevents() override;
    void showform(const FormSettings& form) override;
    FormSettings readform() const override;
    void watch(int fd, std::function<void()> ended) override;

    HINSTANCE instance_;
    FormFlow flow_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    UINT dpi_ = 96;
    bool busy_ = false;
    HWND lastfocus_ = nullptr;  // the control to give the focus back to

public:
    // Controls, named as in the window's design.
    HWND Bevel1 = nullptr, StaticText1 = nullptr, SpinEdit1 = nullptr, StaticText2 = nullptr,
         SpinEdit2 = nullptr, Button2 = nullptr, Button1 = nullptr, CheckBox1 = nullptr;
    HWND UpDown1 = nullptr, UpDown2 = nullptr;  // the spin edits' arrows
};

}  // namespace kelvox::win32
