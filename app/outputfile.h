#pragma once
// A file that appears at its target only when it is complete.
//
// The bytes go to a temporary file created exclusively beside the target (so
// the final rename stays on one file system); commit() closes it and renames
// it over the target. Until then, and after any failure, the target is as it
// was, and the temporary file is removed when the object goes away.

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

private:
    void discard();
    std::string target_, temp_;
    int fd_ = -1;
    bool replacing_ = false;  // a file already stands at the target
};

// Writes to a file whose size is capped with setrlimit(RLIMIT_FSIZE) must
// fail with an error rather than kill the process: call once at start-up.
void ignorefilesizesignal();

}  // namespace kelvox
