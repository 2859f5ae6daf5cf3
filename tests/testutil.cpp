/*
 * Wraps what the tests need from the system, such as scratch folders, raw descriptors, pipes,
 * environment variables and child processes, with separate Windows and POSIX bodies where the two
 * differ. Names travel as UTF-8 strings and become paths through fspath. A child is started with
 * its output going to files, is polled or waited for, and its exit status is kept in the object,
 * because on POSIX the system hands it out once. runprogram joins these parts: scratch folder,
 * start, wait, then reading both files back. Setup that fails mostly throws, while Process reports
 * a failed start or signal through its result and a message.
 */
#include "testutil.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "app/commandline.h"
#include "app/outputfile.h"
#include "app/parts.h"
#include "app/utf16.h"

namespace kelvox::test {

namespace {

// UTF-8 in a std::string, as the program keeps names, to a path and back.
std::string utf8of(const std::filesystem::path& path) {
    // u8string is UTF-8 on both systems, whereas string() on Windows would convert to the active
    // code page. The bytes are copied one by one because char8_t and char strings do not convert
    // into each other.
    const std::u8string s = path.u8string();
    return {s.begin(), s.end()};
}

class Collect : public PartSink {
public:
    bool beginpart(int, std::string*) override { return true; }
    bool elements(std::span<const std::int16_t> run, std::string*) override {
        // Runs are appended in the order they arrive, so the result does not depend on how the
        // stream was split. Each 16-bit element widens to int.
        slots.insert(slots.end(), run.begin(), run.end());
        return true;
    }
    bool endpart(std::string*) override { return true; }
    std::vector<int> slots;
};

}  // namespace

// The text goes from TextInput through streamtext and the cutter into Collect. Any status but ok,
// on opening or on streaming, throws with the message, so a caller never gets a partial sequence.
std::vector<int> sequenceof(const std::string& path, const CodeTable& codetable,
                            const StreamOptions& options) {
    TextInput input;
    std::string err;
    if (input.openfile(path, &err) != ReadStatus::ok) throw std::runtime_error(err);
    Collect collect;
    const WavLayout any;
    PartCutter cutter({&collect}, Timeline(any), 0);
    if (streamtext(input, codetable, options, cutter, nullptr, &err) != ReadStatus::ok)
        throw std::runtime_error(err);
    return collect.slots;
}

TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path path = base / ("kelvox-test-" + std::to_string(random()));
        // create_directory returns false when the folder is already there, so a name in use leads
        // to another random one and an old folder is never adopted. Other failures, such as a base
        // folder without write permission, throw from here at once instead of using up the
        // attempts.
        if (std::filesystem::create_directory(path)) {
            path_ = utf8of(path);
            return;
        }
    }
    throw std::runtime_error("could not make a scratch folder in " + utf8of(base));
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code keeps a folder that cannot be removed from throwing out of the destructor,
    // which would end the test program.
    std::filesystem::remove_all(fspath(path_), ec);
}

std::vector<std::string> TempDir::entriesof(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(fspath(folder)))
        names.push_back(utf8of(e.path().filename()));
    // The order of directory iteration is unspecified, so tests can compare the list only once it
    // is sorted.
    std::sort(names.begin(), names.end());
    return names;
}

void writefile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps Windows from writing each "\n" as "\r\n", so the file holds exactly the
    // given bytes.
    std::ofstream out(fspath(path), std::ios::binary);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, just like an empty file; exists() tells
// the two apart.
std::string readfile(const std::string& path) {
    std::ifstream in(fspath(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    // With an error code, a path that cannot be examined counts as not existing instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::exists(fspath(path), ec);
}

int openwrite(const std::string& path) {
#ifdef _WIN32
    return ::_wopen(fspath(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, 0644);
#else
    // O_CLOEXEC closes the descriptor in programs started later, as _O_NOINHERIT does on Windows.
    // The mode 0644 applies only when the file is created, less the umask.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif
}

int openread(const std::string& path) {
#ifdef _WIN32
    return ::_wopen(fspath(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

void closefd(int fd) {
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);
#endif
}

// A thread empties the pipe from the start, since a writer would block once the pipe was full if
// nobody read. Until that thread is joined bytes_ belongs to it, and no other code may touch it.
PipeReader::PipeReader() {
    int fds[2];
#ifdef _WIN32
    if (::_pipe(fds, 65536, _O_BINARY | _O_NOINHERIT) != 0) throw std::runtime_error("pipe failed");
#else
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
#endif
    read_ = fds[0];
    write_ = fds[1];
    thread_ = std::thread([this] {
        char buf[65536];
#ifdef _WIN32
        for (int n; (n = ::_read(read_, buf, sizeof buf)) > 0;)
            bytes_.append(buf, static_cast<std::size_t>(n));
#else
        for (ssize_t n; (n = ::read(read_, buf, sizeof buf)) > 0;)
            bytes_.append(buf, static_cast<std::size_t>(n));
#endif
    });
}

PipeReader::~PipeReader() {
    // The order matters: the thread's read sees the end only when the write end is closed, so
    // joining first would wait forever. The read end goes last because the thread uses it until it
    // finishes.
    closewrite();
    thread_.join();
    closefd(read_);
}

std::string PipeReader::take() {
    closewrite();
    thread_.join();
    // Joining a thread twice throws. This empty one gives the destructor, or a second take(),
    // something to join, and a second take() returns the same bytes.
    thread_ = std::thread([] {});
    return bytes_;
}

void PipeReader::closewrite() {
    if (write_ >= 0) closefd(write_);
    // The -1 makes a repeated call do nothing, so a descriptor number since reused for another
    // file is not closed by mistake.
    write_ = -1;
}

#ifdef _WIN32
FileSizeLimit::FileSizeLimit(std::uint64_t) {}
FileSizeLimit::~FileSizeLimit() = default;
#else
FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    // The signal is dealt with before the limit is lowered, because by default a write past the
    // limit kills the process.
    ignorefilesizesignal();
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit capped = saved_;
    // Only the soft limit changes. The hard limit stays as it was, so the destructor can raise the
    // soft one again without privileges. With a cap of 1000, a 1500-byte write to an empty file
    // stores 1000 bytes and the next write fails with EFBIG.
    capped.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &capped);
}

FileSizeLimit::~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
#endif

// A path built from char8_t text is read as UTF-8 on both systems; built from a plain string it
// would be read in the active code page on Windows.
std::filesystem::path fspath(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

// False for a descriptor that cannot seek, such as a pipe.
bool rewindfd(int fd) {
#ifdef _WIN32
    return ::_lseeki64(fd, 0, SEEK_SET) == 0;
#else
    return ::lseek(fd, 0, SEEK_SET) == 0;
#endif
}

bool canwrite(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = ::GetFileAttributesW(fspath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY);
#else
    return ::access(path.c_str(), W_OK) == 0;
#endif
}

void setwritable(const std::string& path, bool writable) {
    using std::filesystem::perms;
    // Only the three write bits change. On POSIX a file of mode 0644 becomes 0444 when they are
    // removed, and 0666, not 0644, when they are added again.
    std::filesystem::permissions(
        fspath(path), perms::owner_write | perms::group_write | perms::others_write,
        writable ? std::filesystem::perm_options::add : std::filesystem::perm_options::remove);
}

void makefolder(const std::string& path) {
    std::error_code ec;
    // A folder that already exists counts as a failure too, since create_directory returns false
    // for it. The parent folder must exist.
    if (!std::filesystem::create_directory(fspath(path), ec))
        throw std::runtime_error("could not make the folder " + path + ": " + ec.message());
}

void makepipe(int fds[2]) {
#ifdef _WIN32
    if (::_pipe(fds, 65536, _O_BINARY | _O_NOINHERIT) != 0) throw std::runtime_error("pipe failed");
#else
    // Process::start depends on close-on-exec here: the write end closing by itself is how it
    // learns that exec succeeded.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
#endif
}

long readfd(int fd, void* bytes, std::size_t size) {
#ifdef _WIN32
    return ::_read(fd, bytes, static_cast<unsigned>(size));
#else
    return ::read(fd, bytes, size);
#endif
}

long writefd(int fd, const void* bytes, std::size_t size) {
#ifdef _WIN32
    return ::_write(fd, bytes, static_cast<unsigned>(size));
#else
    return ::write(fd, bytes, size);
#endif
}

#ifdef _WIN32
namespace {

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
    // The TRUE makes the handle inheritable, without which the child could not use it as a
    // standard stream. A failed open gives INVALID_HANDLE_VALUE, not null, and start checks for
    // that.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::optional<std::string> getenvvar(const std::string& name) {
    const wchar_t* value = ::_wgetenv(widen(name).c_str());
    if (!value) return std::nullopt;
    return narrow(value);
}

void setenvvar(const std::string& name, const std::optional<std::string>& value) {
    // An empty value would remove the variable: an empty one is set through
    // the system, which keeps it, and the run time's copy is left unset.
    const std::wstring wname = widen(name);
    if (value && value->empty()) {
        ::_wputenv_s(wname.c_str(), L"");
        ::SetEnvironmentVariableW(wname.c_str(), L"");
        return;
    }
    ::_wputenv_s(wname.c_str(), value ? widen(*value).c_str() : L"");
}

bool Process::start(const std::vector<std::string>& argv, const std::string& outpath,
                    const std::string& errpath, std::string* err, bool owngroup) {
    // CreateProcessW takes one command line, so each argument is quoted and joined with spaces. An
    // empty argv throws from at(0) before any file is opened.
    std::wstring line = quotedargument(widen(argv.at(0)));
    for (std::size_t i = 1; i < argv.size(); ++i) line += L" " + quotedargument(widen(argv[i]));
    const HANDLE in = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = inheritable(outpath, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE errors = inheritable(errpath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = errors;
    PROCESS_INFORMATION info{};
    // A console of its own with no window, which console events go through.
    const DWORD flags = CREATE_NO_WINDOW | (owngroup ? CREATE_NEW_PROCESS_GROUP : 0);
    const bool started = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
                         errors != INVALID_HANDLE_VALUE &&
                         ::CreateProcessW(widen(argv[0]).c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                          nullptr, nullptr, &startup, &info);
    // Read before the handles are closed, as those calls may replace the last error.
    const DWORD error = ::GetLastError();
    // The child holds its own inherited copies, so this process gives up its handles whether or
    // not the start worked.
    for (const HANDLE h : {in, out, errors})
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    if (!started) {
        if (err) *err = "could not start " + argv[0] + ": error " + std::to_string(error);
        return false;
    }
    ::CloseHandle(info.hThread);
    // Keeping the process handle open also keeps the system from giving the id to another process,
    // so id_ still names this child when an event is sent.
    process_ = info.hProcess;
    id_ = info.dwProcessId;
    waited_ = false;
    return true;
}

// A wait of zero milliseconds only polls: a timeout means the process has not ended.
bool Process::running() { return process_ && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

namespace {

// Console events reach only the processes on the sender's console: join
// the child's for the moment of sending, ignoring Ctrl-C meanwhile so that
// it does not end this process too. This process keeps no console after
// (the tests' output goes to a pipe or a file, not to one).
bool sendevent(DWORD event, DWORD group, DWORD child, std::string* err) {
    ::FreeConsole();
    if (!::AttachConsole(child)) {
        if (err) *err = "could not join the program's console: error " + std::to_string(::GetLastError());
        return false;
    }
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    const bool sent = ::GenerateConsoleCtrlEvent(event, group);
    // Saved at once, since the console calls that follow may change the last error.
    const DWORD error = ::GetLastError();
    ::FreeConsole();
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    if (!sent && err) *err = "the console did not deliver the event: error " + std::to_string(error);
    return sent;
}

}  // namespace

// Ctrl-C goes to group 0: on Windows every process on the console, under
// wine the sender's own process group, which the program shares unless it
// was started in one of its own (and then it ignores Ctrl-C anyway).
bool Process::interrupt(std::string* err) { return sendevent(CTRL_C_EVENT, 0, id_, err); }

// Ctrl-Break goes to the program's own process group. wine 8 delivers no
// console event but Ctrl-C: its server answers any other with an error.
bool Process::breakin(std::string* err) { return sendevent(CTRL_BREAK_EVENT, id_, id_, err); }

int Process::wait() {
    if (!process_) return -1;
    if (!waited_) {
        ::WaitForSingleObject(process_, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        status_ = static_cast<int>(code);
        waited_ = true;
    }
    return status_;
}

void Process::end() {
    if (!process_) return;
    // TerminateProcess only begins the ending, so wait() follows before the handle is closed.
    if (running()) ::TerminateProcess(process_, 1);
    wait();
    ::CloseHandle(process_);
    process_ = nullptr;
}

#else

std::optional<std::string> getenvvar(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

void setenvvar(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

bool Process::start(const std::vector<std::string>& argv, const std::string& outpath,
                    const std::string& errpath, std::string* err, bool) {
    std::vector<char*> args;
    // The pointers refer to the strings in argv. The list is built before fork because allocating
    // in the child could hang if another thread held the heap's lock at that moment.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int ready[2];
    makepipe(ready);  // carries errno when exec fails
    pid_ = ::fork();
    if (pid_ < 0) {
        if (err) *err = "could not start " + argv.at(0) + ": fork failed";
        return false;
    }
    if (pid_ == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errors = ::open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child leaves with _exit, not exit, so that it neither runs this process's exit
        // handlers nor writes out its copied stream buffers.
        if (in < 0 || out < 0 || errors < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(errors, 2) < 0)
            ::_exit(127);
        // Blocked and ignored signals stay so across exec. Clearing the mask and restoring the
        // defaults lets interrupt() and breakin() reach the program whatever this process had set.
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
        ::execv(args[0], args.data());
        // execv returns only on failure. Its errno is kept before write can change it.
        const int error = errno;
        if (::write(ready[1], &error, sizeof error) < 0) ::_exit(127);
        ::_exit(127);
    }
    ::close(ready[1]);
    int error = 0;
    // This read waits until exec is settled. On success the child's write end closes and 0 bytes
    // come; on failure a whole int with errno does. The parent had to close its own write end
    // first, or the end would never be seen.
    const bool failed = ::read(ready[0], &error, sizeof error) == static_cast<ssize_t>(sizeof error);
    ::close(ready[0]);
    waited_ = false;
    if (failed) {
        // Collects the failed child so that it does not stay a zombie. waited_ must already be
        // false, or wait() would return at once.
        wait();
        pid_ = -1;
        if (err) *err = "could not start " + argv[0] + ": " + std::strerror(error);
        return false;
    }
    return true;
}

bool Process::running() {
    if (pid_ < 0 || waited_) return false;
    int status = 0;
    // Once the child has ended, this call also collects it. A later waitpid could not get its
    // status again, so it is stored here for wait().
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    waited_ = true;
    // An exit status of 3 stays 3, while a program killed by SIGKILL, signal 9, gives 137.
    status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return false;
}

bool Process::interrupt(std::string* err) {
    if (::kill(pid_, SIGINT) == 0) return true;
    if (err) *err = std::string("kill failed: ") + std::strerror(errno);
    return false;
}

bool Process::breakin(std::string* err) {
    if (::kill(pid_, SIGTERM) == 0) return true;
    if (err) *err = std::string("kill failed: ") + std::strerror(errno);
    return false;
}

int Process::wait() {
    if (pid_ < 0) return -1;
    if (!waited_) {
        int status = 0;
        // A signal handled by this process can interrupt the wait, which is then simply repeated.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        waited_ = true;
    }
    return status_;
}

void Process::end() {
    if (pid_ < 0) return;
    // running() is asked first because a child already collected no longer owns its process id,
    // and the signal could hit another process.
    if (running()) ::kill(pid_, SIGKILL);
    wait();
    pid_ = -1;
}

#endif

Process::~Process() { end(); }

bool Process::waitfor(int seconds) {
    // Twenty polls of 50 ms make a second, so 2 seconds allow up to 40 sleeps. With 0 it does not
    // sleep and only checks the state.
    for (int i = 0; i < seconds * 20 && running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (running()) return false;
    // Stores the exit status, so a later wait() returns it without blocking.
    wait();
    return true;
}

Ran runprogram(const std::vector<std::string>& argv) {
    // Declared before the process, so destroyed after it: if something throws, the program is
    // ended before its folder is removed.
    TempDir dir;
    Process process;
    Ran ran;
    std::string err;
    if (!process.start(argv, dir.file("out"), dir.file("err"), &err)) throw std::runtime_error(err);
    // The files are read only after the program has ended, when its output is complete. Since it
    // writes to files, large output cannot block it as a full pipe would.
    ran.status = process.wait();
    ran.out = readfile(dir.file("out"));
    ran.errors = readfile(dir.file("err"));
    return ran;
}

}  // namespace kelvox::test
