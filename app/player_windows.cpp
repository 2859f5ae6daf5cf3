// Starting other programs on Windows: the shell's "open" for a file's or an
// address's default program (ShellExecuteW), CreateProcessW for a named
// player. Names go to the system in UTF-16.

// windows.h first: shellapi.h builds on its types.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "app/commandline.h"
#include "app/player.h"
#include "app/utf16.h"

namespace kelvox {

namespace {

// The system's own sentence for an error, without its line end.
std::string describe(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring s = n ? std::wstring(text, n) : L"error " + std::to_wstring(error);
    ::LocalFree(text);
    while (!s.empty() && (s.back() == L'\n' || s.back() == L'\r' || s.back() == L' ' || s.back() == L'.'))
        s.pop_back();
    return narrow(s);
}

std::string absolutepath(const std::string& path) {
    const std::wstring wide = widen(path);
    const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    const DWORD got = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n) return path;
    full.resize(got);
    return narrow(full);
}

// The program `name` runs: a path as it is, else a search of the program's
// folder, the current one and PATH, as CreateProcessW would search, with
// ".exe" added when the name has no extension. Empty when none is found.
std::wstring findprogram(const std::string& name) {
    const std::wstring wide = widen(name);
    wchar_t found[MAX_PATH * 4];
    const DWORD n = ::SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH * 4, found, nullptr);
    if (n == 0 || n >= MAX_PATH * 4) return L"";
    const DWORD attributes = ::GetFileAttributesW(found);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return L"";
    return found;
}

// Starts `argv`; the process handle in *process when it is wanted.
bool start(const std::vector<std::string>& argv, const std::string& workdir, HANDLE* process,
           std::string* err) {
    const std::wstring program = findprogram(argv.at(0));
    if (program.empty()) {
        if (err) *err = "Could not start " + argv[0] + ": the program was not found.";
        return false;
    }
    std::wstring line = quotedargument(program);
    for (std::size_t i = 1; i < argv.size(); ++i) line += L" " + quotedargument(widen(argv[i]));
    const std::wstring dir = widen(workdir);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          dir.empty() ? nullptr : dir.c_str(), &startup, &info)) {
        if (err) *err = "Could not start " + argv[0] + ": " + describe(::GetLastError()) + ".";
        return false;
    }
    ::CloseHandle(info.hThread);
    if (process)
        *process = info.hProcess;
    else
        ::CloseHandle(info.hProcess);
    return true;
}

// The shell's "open" on `file`, or on `program` with `parameters`.
bool shellopen(const std::string& file, const std::string& parameters, const std::string& workdir,
               std::string* err) {
    const std::wstring wfile = widen(file), wparams = widen(parameters), wdir = widen(workdir);
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wfile.c_str(), wparams.empty() ? nullptr : wparams.c_str(),
                        wdir.empty() ? nullptr : wdir.c_str(), SW_SHOWDEFAULT));
    if (result > 32) return true;  // ShellExecuteW's way of saying it worked
    if (err)
        *err = "Could not open '" + file + "': " +
               (result == SE_ERR_NOASSOC ? std::string("no program is set to open it")
                                         : describe(static_cast<DWORD>(result))) +
               ".";
    return false;
}

}  // namespace

std::string programdir() {
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0) return ".\\";
        if (n < exe.size()) {
            exe.resize(n);
            break;
        }
        exe.resize(exe.size() * 2);
    }
    const std::string path = narrow(exe);
    return path.substr(0, path.find_last_of("\\/") + 1);
}

bool spawndetached(const std::vector<std::string>& argv, const std::string& workdir, std::string* err) {
    return start(argv, workdir, nullptr, err);
}

// Windows gives no descriptor that an event loop can wait on for a process's
// end, so the program is started on its own and left unwatched.
bool spawnwatched(const std::vector<std::string>& argv, const std::string& workdir,
                  std::unique_ptr<RunningProgram>* running, std::string* err, ExitMeaning meaning) {
    (void)meaning;
    if (running) running->reset();
    return start(argv, workdir, nullptr, err);
}

bool runandwait(const std::vector<std::string>& argv, std::string* err) {
    HANDLE process = nullptr;
    if (!start(argv, "", &process, err)) return false;
    ::WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    const bool known = ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    if (!known) {
        if (err) *err = "Lost track of " + argv[0] + ": " + describe(::GetLastError()) + ".";
        return false;
    }
    if (code != 0) {
        if (err) *err = argv[0] + " failed with exit status " + std::to_string(code) + ".";
        return false;
    }
    return true;
}

SystemLauncher::SystemLauncher(std::string programdir) : programdir_(std::move(programdir)) {}

bool SystemLauncher::play(const std::string& path, std::string* err) {
    const std::string wavpath = absolutepath(path);
    const std::string player = programdir_ + "mplayer2.exe";
    const DWORD attributes = ::GetFileAttributesW(widen(player).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return shellopen(player, wavpath, programdir_, err);
    return shellopen(wavpath, "", "", err);
}

// The shell hands the file to its player, which it does not return; there
// is nothing to watch.
bool SystemLauncher::startplay(const std::string& path, std::unique_ptr<RunningProgram>* running,
                               std::string* err) {
    if (running) running->reset();
    return play(path, err);
}

bool SystemLauncher::openurl(const std::string& url, std::string* err) { return shellopen(url, "", "", err); }

SoundPlayer::SoundPlayer(std::string playervar) : playervar_(std::move(playervar)) {}

bool SoundPlayer::play(const std::string& path, std::string* err) {
    const std::string wavpath = absolutepath(path);
    if (!playervar_.empty()) {
        if (findprogram(playervar_).empty()) {
            if (err)
                *err = "KELVOX_PLAYER names '" + playervar_ +
                       "', which was not found or cannot be run. It must name one program (a name in PATH or "
                       "a path), without arguments.";
            return false;
        }
        return runandwait({playervar_, wavpath}, err);
    }
    // The file's default player, as the shell opens it.
    return shellopen(wavpath, "", "", err);
}

bool SoundPlayer::openurl(const std::string& url, std::string* err) { return shellopen(url, "", "", err); }

}  // namespace kelvox
