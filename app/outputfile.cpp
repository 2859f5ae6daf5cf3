#include "app/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace kelvox {

namespace {

std::string reason() { return std::strerror(errno); }

mode_t currentumask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool OutputFile::open(const std::string& target, std::string* err) {
    discard();
    target_ = target;
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) {
        if (err) *err = "Could not write '" + target + "': the name is a folder, not a file.";
        return false;
    }
    // Replacing by rename would succeed even where the file itself may not
    // be written; respect its permissions as writing it in place would.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) {
        if (err) *err = "Could not write '" + target + "': " + reason() + ".";
        return false;
    }
    if (base.size() > 200) base = "kelvox";  // keep the temporary name within NAME_MAX
    std::vector<char> name(dir.begin(), dir.end());
    const std::string pattern = "." + base + ".XXXXXX";
    name.insert(name.end(), pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        if (err) *err = "Could not write '" + target + "': " + reason() + ".";
        return false;
    }
    temp_ = name.data();
    // The finished file gets the permissions of the file it replaces, or the
    // usual ones for a new file (mkostemp makes it private).
    struct stat st {};
    replacing_ = ::stat(target.c_str(), &st) == 0;
    const mode_t mode = replacing_ && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : (0666 & ~currentumask());
    if (::fchmod(fd_, mode) != 0) {
        if (err) *err = "Could not write '" + target + "': " + reason() + ".";
        discard();
        return false;
    }
    return true;
}

bool OutputFile::write(std::span<const ByteSpan> parts, std::string* err) {
    if (fd_ < 0) {
        if (err) *err = "Could not write '" + target_ + "': the file is not open.";
        return false;
    }
    FdSink sink(fd_, "'" + target_ + "'");
    if (sink.write(parts, err)) return true;
    discard();
    return false;
}

bool OutputFile::commit(std::string* err) {
    if (fd_ < 0) {
        if (err) *err = "Could not write '" + target_ + "': the file is not open.";
        return false;
    }
    // Only a file that replaces another is forced to disk first: a crash must
    // not leave the user's old file swapped for an unwritten new one.
    if (replacing_ && ::fsync(fd_) != 0) {
        if (err) *err = "Could not write '" + target_ + "': " + reason() + ".";
        discard();
        return false;
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) {
        if (err) *err = "Could not write '" + target_ + "': " + reason() + ".";
        discard();
        return false;
    }
    temp_.clear();
    return true;
}

void ignorefilesizesignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace kelvox
