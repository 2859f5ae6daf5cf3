// Where a conversion's output goes: regular files replaced whole, links
// followed to the file they name, devices, FIFOs and sockets written in
// place, and nothing left behind by a failed or interrupted render.

#include <fcntl.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <tuple>

#include "app/conversion.h"
#include "app/outputfile.h"
#include "testutil.h"

namespace kelvox {
namespace {

using test::FileSizeLimit;

using test::TempDir;

// 'E' at the defaults: 7 units of 662 frames of 2 bytes, and the 44-byte header.
constexpr std::size_t kWavOfE = 7 * 662 * 2 + 44;

enum class Temp { unnamed, named };

std::string kindname(Temp kind) { return kind == Temp::named ? "NamedTemp" : "UnnamedTemp"; }
void PrintTo(Temp kind, std::ostream* os) { *os << kindname(kind); }

// Makes OutputFile take named temporary files, or unnamed ones where the
// file system has them, while it lives.
class TempKind {
public:
    explicit TempKind(Temp kind)
        : env_("KELVOX_NO_TMPFILE", kind == Temp::named ? std::optional<std::string>("1") : std::nullopt) {}

private:
    test::ScopedEnv env_;
};

#ifndef _WIN32
bool hasunnamedfiles(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}
#endif

// The permissions a new file gets: 0666 less the umask; Windows shows a
// writable file as 0666.
std::filesystem::perms usualmode() {
#ifdef _WIN32
    return static_cast<std::filesystem::perms>(0666);
#else
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<std::filesystem::perms>(0666 & ~mask);
#endif
}

std::filesystem::perms modeof(const std::string& path) {
    std::error_code ec;
    return std::filesystem::status(test::fspath(path), ec).permissions();
}

#ifndef _WIN32
// A forked process, killed and reaped at the latest when the test ends.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    int wait() {
        int status = -1;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_;
};

// A process that copies everything it reads from the descriptor `open`
// gives it into the file `copy`, then exits with 0.
template <typename Open>
std::unique_ptr<Child> copier(Open open, const std::string& copy) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = open();
        const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char buf[1 << 16];
        ssize_t n = 0;
        while (in >= 0 && out >= 0 && (n = ::read(in, buf, sizeof buf)) > 0)
            if (::write(out, buf, static_cast<std::size_t>(n)) != n) ::_exit(2);
        ::_exit(in >= 0 && out >= 0 && n == 0 ? 0 : 1);
    }
    return std::make_unique<Child>(pid);
}
#endif

class Output : public testing::Test {
protected:
    Output() {
        table.fillcodetable();
        encode("E");
    }
    void encode(const std::string& text) {
        elements.start();
        encodeline(table, elements, text);
        test::writefile(texts.file("in.txt"), text);
    }
    bool render(const std::string& target, std::string* err) {
        return renderfile(texts.file("in.txt"), table, {}, target, err);
    }
    // What a file written with the elements must hold, rendered to memory.
    std::string wav() const {
        MemorySink sink;
        EXPECT_TRUE(makewav(elements, {}, sink, nullptr));
        return std::string(sink.bytes.begin(), sink.bytes.end());
    }

    TempDir texts;  // the text, apart from where the output goes
    TempDir dir;
    CodeTable table;
    ElementList elements;
};

TEST_F(Output, TheReferenceWavHasTheSizeOfItsUnits) { EXPECT_EQ(wav().size(), kWavOfE); }

// --- Devices, FIFOs and sockets --------------------------------------------

// POSIX's own kinds of file; Windows' NUL is tried with the program itself.
#ifndef _WIN32

enum class Special { device, fifo, socket };
const char* specialname(Special s) {
    return s == Special::device ? "NullDevice" : s == Special::fifo ? "FifoWithAReader" : "ListeningSocket";
}
void PrintTo(Special s, std::ostream* os) { *os << specialname(s); }

class InPlace : public Output, public testing::WithParamInterface<Special> {
protected:
    // The null device to write to: a node of its own in the test's folder
    // where one can be made and opened, so that a fault cannot replace the
    // system's; else /dev/null itself, which only root could replace.
    std::string nulldevice() {
        const std::string node = dir.file("null");
        if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
            const int fd = ::open(node.c_str(), O_WRONLY);
            if (fd >= 0) {
                ::close(fd);
                return node;
            }
            ::unlink(node.c_str());
        }
        return ::geteuid() == 0 ? std::string() : "/dev/null";
    }
};

TEST_P(InPlace, IsWrittenAsItIsAndStaysWhatItWas) {
    std::string target;
    std::unique_ptr<Child> reader;  // gets the bytes from a FIFO or socket
    switch (GetParam()) {
        case Special::device:
            target = nulldevice();
            if (target.empty()) GTEST_SKIP() << "no null device that a fault could not replace";
            break;
        case Special::fifo:
            target = dir.file("fifo");
            ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
            reader = copier([&] { return ::open(target.c_str(), O_RDONLY); }, dir.file("got"));
            break;
        case Special::socket: {
            target = dir.file("sock");
            const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            ASSERT_LT(target.size(), sizeof addr.sun_path);
            std::memcpy(addr.sun_path, target.c_str(), target.size() + 1);
            ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
            ASSERT_EQ(::listen(listener, 1), 0);
            reader = copier([&] { return ::accept(listener, nullptr, nullptr); }, dir.file("got"));
            ::close(listener);
            break;
        }
    }
    struct stat before {}, after {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    const std::vector<std::string> entries = dir.entries();

    std::string err;
    ASSERT_TRUE(render(target, &err)) << err;
    ASSERT_EQ(::lstat(target.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino) << "the target was replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    if (reader) {
        EXPECT_EQ(reader->wait(), 0);
        EXPECT_EQ(test::readfile(dir.file("got")), wav());
        std::vector<std::string> withcopy = entries;
        withcopy.push_back("got");
        std::sort(withcopy.begin(), withcopy.end());
        EXPECT_EQ(dir.entries(), withcopy);
    } else {
        EXPECT_EQ(dir.entries(), entries);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, InPlace, testing::Values(Special::device, Special::fifo, Special::socket),
                         [](const testing::TestParamInfo<Special>& p) { return specialname(p.param); });

TEST_F(Output, AFifoWhoseReaderLeavesIsAWriteErrorNamingIt) {
    encode(std::string(200, 'T'));  // far more than a pipe holds
    const std::string target = dir.file("fifo");
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    // Reads one byte, then closes its end.
    auto reader = copier(
        [&] {
            const int fd = ::open(target.c_str(), O_RDONLY);
            char c;
            if (::read(fd, &c, 1) != 1) ::_exit(3);
            ::close(fd);
            ::_exit(0);
            return -1;
        },
        dir.file("got"));
    const auto saved = std::signal(SIGPIPE, SIG_IGN);  // as the programs run
    std::string err;
    EXPECT_FALSE(render(target, &err));
    std::signal(SIGPIPE, saved);
    EXPECT_NE(err.find("'" + target + "'"), std::string::npos) << err;
    EXPECT_NE(err.find("Broken pipe"), std::string::npos) << err;
    struct stat st {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    ASSERT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    EXPECT_EQ(reader->wait(), 0);
}

#endif

TEST_F(Output, AFolderIsRefused) {
    test::makefolder(dir.file("sub"));
    std::vector<std::string> targets{dir.path(), dir.file("sub"), dir.file("missing/")};
    // A link to a folder too, where the system makes one.
    std::error_code ec;
    std::filesystem::create_directory_symlink("sub", test::fspath(dir.file("tosub")), ec);
    if (!ec) targets.push_back(dir.file("tosub"));
    for (const std::string& target : targets) {
        std::string err;
        EXPECT_FALSE(render(target, &err)) << target;
        EXPECT_NE(err.find("'" + target + "'"), std::string::npos) << err;
        EXPECT_NE(err.find(target.ends_with("missing/") ? "folder does not exist" : "it is a folder"),
                  std::string::npos)
            << err;
    }
    EXPECT_EQ(dir.entries().front(), "sub");
    EXPECT_EQ(dir.entries().size(), targets.size() - 2);
    EXPECT_TRUE(TempDir::entriesof(dir.file("sub")).empty());
}

// --- Symbolic links, with either kind of temporary file ---------------------

// Windows' links need a privilege most users lack, and the program does not
// follow them there.
#ifndef _WIN32

struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it holds; "@" is the folder
    std::string target;  // the output's name
    std::string file;    // where the WAV must land
    bool existed;        // an old file stood there
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class Links : public Output, public testing::WithParamInterface<std::tuple<LinkCase, Temp>> {
protected:
    // Names in the folder and its subfolder.
    std::vector<std::string> tree() const {
        std::vector<std::string> names = dir.entries();
        for (const auto& e : std::filesystem::directory_iterator(dir.file("sub")))
            names.push_back("sub/" + e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_P(Links, TheFileAtTheirEndGetsTheWavAndTheLinksStay) {
    const auto& [c, kind] = GetParam();
    TempKind use(kind);
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    if (c.existed) {
        test::writefile(dir.file(c.file), "the user's old file");
        ASSERT_EQ(::chmod(dir.file(c.file).c_str(), 0640), 0);
    }
    std::vector<std::pair<std::string, std::string>> links;
    for (auto [name, to] : c.links) {
        if (to[0] == '@') to = dir.path() + to.substr(1);
        ASSERT_EQ(::symlink(to.c_str(), dir.file(name).c_str()), 0);
        links.emplace_back(name, to);
    }
    std::vector<std::string> expected = tree();
    if (!c.existed) expected.push_back(c.file);
    std::sort(expected.begin(), expected.end());

    std::string err;
    ASSERT_TRUE(render(dir.file(c.target), &err)) << err;
    for (const auto& [name, to] : links) {
        char held[4096];
        const ssize_t n = ::readlink(dir.file(name).c_str(), held, sizeof held);
        ASSERT_GT(n, 0) << name << " is no longer a link";
        EXPECT_EQ(std::string(held, static_cast<std::size_t>(n)), to);
    }
    EXPECT_EQ(test::readfile(dir.file(c.file)), wav());
    EXPECT_EQ(modeof(dir.file(c.file)), c.existed ? static_cast<std::filesystem::perms>(0640) : usualmode());
    EXPECT_EQ(tree(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, Links,
    testing::Combine(
        testing::Values(LinkCase{"NoLink", {}, "real.wav", "real.wav", true},
                        LinkCase{"ToAFile", {{"link.wav", "real.wav"}}, "link.wav", "real.wav", true},
                        LinkCase{"AbsoluteToAFile", {{"link.wav", "@/sub/real.wav"}}, "link.wav", "sub/real.wav", true},
                        LinkCase{"ChainEachRelativeToItsFolder",
                                 {{"a.wav", "sub/b.wav"}, {"sub/b.wav", "real.wav"}},
                                 "a.wav",
                                 "sub/real.wav",
                                 true},
                        LinkCase{"DanglingCreatesTheFileItNames", {{"link.wav", "new.wav"}}, "link.wav", "new.wav", false},
                        LinkCase{"DanglingIntoAFolder", {{"link.wav", "sub/new.wav"}}, "link.wav", "sub/new.wav", false}),
        testing::Values(Temp::unnamed, Temp::named)),
    [](const testing::TestParamInfo<std::tuple<LinkCase, Temp>>& p) {
        return std::string(std::get<0>(p.param).name) + kindname(std::get<1>(p.param));
    });

#endif

// --- Regular files with either kind of temporary file ----------------------

class Kinds : public Output, public testing::WithParamInterface<Temp> {
protected:
    TempKind use{GetParam()};
};

TEST_P(Kinds, ANewFileHoldsTheWavWithTheUsualPermissions) {
    std::string err;
    ASSERT_TRUE(render(dir.file("new.wav"), &err)) << err;
    EXPECT_EQ(test::readfile(dir.file("new.wav")), wav());
    EXPECT_EQ(modeof(dir.file("new.wav")), usualmode());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"new.wav"});
}

TEST_P(Kinds, AFailedRenderLeavesTheOldFileAsItWas) {
    encode(std::string(50, 'T'));
    const std::string target = dir.file("out.wav");
    test::writefile(target, "the user's old file");
    if (!test::kHaveFileSizeLimit) GTEST_SKIP() << "no file-size limit on this system to fail a write with";
    std::string err;
    {
        FileSizeLimit limit(100'000);
        EXPECT_FALSE(render(target, &err));
    }
    EXPECT_NE(err.find("'" + target + "'"), std::string::npos) << err;
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_NE(err.find("left as it was"), std::string::npos) << err;
    EXPECT_EQ(test::readfile(target), "the user's old file");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.wav"});
}

TEST_P(Kinds, AFailedRenderOfANewFileLeavesNoFile) {
    encode(std::string(50, 'T'));
    if (!test::kHaveFileSizeLimit) GTEST_SKIP() << "no file-size limit on this system to fail a write with";
    std::string err;
    {
        FileSizeLimit limit(100'000);
        EXPECT_FALSE(render(dir.file("new.wav"), &err));
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

// The old file stays when the new one may not be written: the file itself
// is read-only, or its folder takes no new files.
TEST_P(Kinds, AReadOnlyTargetIsRefusedAndKept) {
    const std::string target = dir.file("out.wav");
    test::writefile(target, "the user's old file");
    test::setwritable(target, false);
    const bool bound = !test::canwrite(target);
    std::string err;
    const bool rendered = bound && render(target, &err);
    test::setwritable(target, true);
    if (!bound) GTEST_SKIP() << "this user may write read-only files (root)";
    EXPECT_FALSE(rendered);
    EXPECT_NE(err.find("'" + target + "'"), std::string::npos) << err;
    EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
    EXPECT_EQ(test::readfile(target), "the user's old file");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.wav"});
}

TEST_P(Kinds, AFolderThatTakesNoNewFilesKeepsTheOldOne) {
    const std::string folder = dir.file("locked"), target = dir.file("locked/out.wav");
    test::makefolder(folder);
    test::writefile(target, "the user's old file");
    test::setwritable(folder, false);
    // Whether the folder refuses new files, tried with one.
    test::writefile(dir.file("locked/probe"), "");
    const bool bound = !test::exists(dir.file("locked/probe"));
    std::string err;
    const bool rendered = bound && render(target, &err);
    test::setwritable(folder, true);
    if (!bound)
        GTEST_SKIP() << "this user may add files to a read-only folder (root; on Windows the read-only flag of a "
                        "folder does not stop new files)";
    EXPECT_FALSE(rendered);
    EXPECT_NE(err.find("'" + target + "'"), std::string::npos) << err;
    EXPECT_EQ(test::readfile(target), "the user's old file");
    EXPECT_EQ(TempDir::entriesof(folder), std::vector<std::string>{"out.wav"});
}

// Encoders write to the descriptor themselves and go back to fill in sizes.
TEST_P(Kinds, TheDescriptorTakesWritesAndSeeksUntilTheCommit) {
    const std::string target = dir.file("out.bin");
    test::writefile(target, "old");
    std::string err;
    {
        OutputFile dropped;
        ASSERT_TRUE(dropped.open(target, &err)) << err;
        ASSERT_EQ(test::writefd(dropped.fd(), "partial", 7), 7);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.bin"});
    EXPECT_EQ(test::readfile(target), "old");

    OutputFile file;
    ASSERT_TRUE(file.open(target, &err)) << err;
    ASSERT_EQ(test::writefd(file.fd(), "....BODY", 8), 8);
    ASSERT_TRUE(test::rewindfd(file.fd()));
    ASSERT_EQ(test::writefd(file.fd(), "HEAD", 4), 4);
    EXPECT_EQ(test::readfile(target), "old");
    ASSERT_TRUE(file.commit(&err)) << err;
    EXPECT_EQ(file.fd(), -1);
    EXPECT_EQ(test::readfile(target), "HEADBODY");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.bin"});
}

INSTANTIATE_TEST_SUITE_P(Both, Kinds, testing::Values(Temp::unnamed, Temp::named),
                         [](const testing::TestParamInfo<Temp>& p) { return kindname(p.param); });

// --- Interrupted renders ----------------------------------------------------

// Signals sent to a render in a forked copy of this process; the program's
// own Ctrl-C on either system is tried with the command line's tests.
#ifndef _WIN32

struct KillCase {
    const char* name;
    Temp kind;
    int sig;
    bool handler;  // removetemponsignals() installed, as the programs do
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class Interrupted : public Output, public testing::WithParamInterface<KillCase> {};

TEST_P(Interrupted, LeaveTheOldFileAndNothingElse) {
    const KillCase& c = GetParam();
    if (c.kind == Temp::unnamed && !hasunnamedfiles(dir.path()))
        GTEST_SKIP() << "the file system of " << dir.path() << " has no unnamed files";
    const std::string target = dir.file("out.wav");
    test::writefile(target, "the user's old file");
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    Child child(::fork());
    if (child.pid() == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
        if (c.handler) removetemponsignals();
        TempKind use(c.kind);
        bool told = false;
        // After the first write, says so and waits to be killed.
        renderfile(texts.file("in.txt"), table, {}, target, nullptr, [&](std::uint64_t, std::uint64_t) {
            if (told) return;
            told = true;
            char b = 'w';
            if (::write(ready[1], &b, 1) != 1) ::_exit(4);
            ::read(hold[0], &b, 1);
        });
        ::_exit(3);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char b;
    ASSERT_EQ(::read(ready[0], &b, 1), 1) << "the render ended before its first write";
    ::close(ready[0]);
    // Mid-render only a named temporary file shows.
    const std::vector<std::string> during = dir.entries();
    if (c.kind == Temp::named) {
        ASSERT_EQ(during.size(), 2u);
        EXPECT_EQ(during[0].rfind(".out.wav.", 0), 0u) << during[0];
    } else {
        EXPECT_EQ(during, std::vector<std::string>{"out.wav"});
    }
    ASSERT_EQ(::kill(child.pid(), c.sig), 0);
    const int status = child.wait();
    ::close(hold[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << "status " << status;
    EXPECT_EQ(test::readfile(target), "the user's old file");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.wav"});
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupted,
    testing::Values(KillCase{"UnnamedKill", Temp::unnamed, SIGKILL, false},
                    KillCase{"UnnamedIntWithoutHandler", Temp::unnamed, SIGINT, false},
                    KillCase{"UnnamedTermWithHandler", Temp::unnamed, SIGTERM, true},
                    KillCase{"NamedInt", Temp::named, SIGINT, true},
                    KillCase{"NamedTerm", Temp::named, SIGTERM, true},
                    KillCase{"NamedHup", Temp::named, SIGHUP, true}),
    [](const testing::TestParamInfo<KillCase>& p) { return std::string(p.param.name); });

TEST(SignalCleanup, LeavesASignalTheProcessIgnoresIgnored) {
    Child child(::fork());
    if (child.pid() == 0) {
        std::signal(SIGHUP, SIG_IGN);  // as under nohup
        removetemponsignals();
        ::raise(SIGHUP);
        ::_exit(0);
    }
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

#endif

}  // namespace
}  // namespace kelvox
