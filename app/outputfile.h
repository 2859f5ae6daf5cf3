#pragma once
// Where a conversion's output goes, so that a file appears at its target only
// when it is complete.
//
// - A regular file (new, or one that is replaced): the bytes go to a
//   temporary file in the target's own folder (so the final rename stays on
//   one file system), and commit() puts it in place in one step. Where the
//   file system allows it the temporary file has no name at all until
//   commit(), so even a killed process leaves nothing behind; elsewhere it is
//   a hidden named file, removed on any failure, by the destructor and, once
//   removetemponsignals() has run, on SIGINT, SIGTERM and SIGHUP.
// - A symbolic link stays a link: the file it finally leads to is replaced,
//   or created when the link leads nowhere yet.
// - A device, FIFO or socket is written in place, as standard output is; it
//   is never removed or replaced.
// - A folder is refused.
// Until commit() and after any failure, a replaced file is as it was.
//
// KELVOX_NO_TMPFILE=1 in the environment makes the temporary file a named
// one even where an unnamed one would do (to try that path anywhere).

#include <sys/types.h>

#include <string>

#include "render/bytesink.h"

namespace kelvox {

class OutputFile : public ByteSink {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override;

    bool open(const std::string& target, std::string* err);
    bool write(std::span<const ByteSpan> parts, std::string* err) override;
    bool commit(std::string* err);

    // The descriptor the bytes go to, -1 when not open: the temporary file
    // (seekable), or for a device, FIFO or socket the target itself (which
    // may not be). Writes made to it directly count as written.
    int fd() const { return fd_; }
    // A write through fd() by someone else (an encoder) failed with errno
    // `error`: sets *err as for a failed write() and discards; returns false.
    // The writer must be done with fd() first.
    bool writefailed(int error, std::string* err) { return fail(error, err); }

private:
    enum class Kind { closed, inplace, unnamed, named };
    bool openinplace(std::string* err);
    bool opentemp(bool exists, mode_t mode, std::string* err);
    bool commitunnamed(std::string* err);
    bool commitnamed(std::string* err);
    // Sets *err for a failure with errno `error`, then discards; returns false.
    bool fail(int error, std::string* err);
    void discard();
    std::string shown() const;  // the target as messages name it

    std::string target_;  // as the caller named it
    std::string path_;    // the file written: the target, or where its links lead
    std::string temp_;    // the named temporary file's path
    int fd_ = -1;
    int slot_ = -1;  // the temporary name's entry in the table the signal handler reads
    Kind kind_ = Kind::closed;
    bool replacing_ = false;  // a file already stands at path_
};

// Writes to a file whose size is capped with setrlimit(RLIMIT_FSIZE) must
// fail with an error rather than kill the process: call once at start-up.
void ignorefilesizesignal();

// Makes SIGINT, SIGTERM and SIGHUP remove any named temporary file an
// OutputFile holds, then end the process as the signal would have (exit
// status included). A signal the process was started ignoring stays ignored.
// Call once at start-up.
void removetemponsignals();

}  // namespace kelvox
