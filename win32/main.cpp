// kelvox.exe: the window on Windows. Takes no arguments of its own.

#include <windows.h>
// (After windows.h, which it needs.)
#include <commctrl.h>

#include "app/platform.h"
#include "app/player.h"
#include "win32/form1.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    // Drawn for each monitor's density rather than blurred by scaling, where
    // the manifest has not said so already.
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    ::InitCommonControlsEx(&controls);

    kelvox::SystemLauncher launcher(kelvox::programdir());
    kelvox::win32::Form1 form(instance, launcher, kelvox::configpath());
    if (!form.create(show)) {
        ::MessageBoxW(nullptr, L"The window could not be created.", L"kelvox", MB_OK | MB_ICONERROR);
        return 1;
    }
    return form.run();
}
