#include "app/conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/outputfile.h"
#include "app/textreader.h"

namespace kelvox {

namespace {

// True when both paths name the same existing file (also through a link).
bool samefile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

ReadStatus encodefd(int fd, const std::string& name, const CodeTable& codetable,
                    ElementList& elements, std::string* err, TextEncoding encoding,
                    TextSummary* summary, const EncodeOptions& options) {
    elements.start();
    TextReader reader(encoding, summary ? &codetable : nullptr, codetable.signs());
    std::vector<char> block(std::size_t{64} << 10);
    std::string text;
    text.reserve(block.size());
    auto encode = [&](bool end) {
        if (encodeline(codetable, elements, text, options) && (!end || encodeend(codetable, elements, options)))
            return true;
        if (err)
            *err = "The text in " + name + " is too long to send in one piece (more than " +
                   withcommas(ElementList::capacity) + " Morse elements). Split it into smaller files.";
        return false;
    };
    while (!reader.ended()) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (err) *err = "Could not read " + name + ": " + std::strerror(errno) + ".";
            return ReadStatus::failed;
        }
        text.clear();
        if (n == 0)
            reader.finish(text);
        else
            reader.feed(std::string_view(block.data(), static_cast<std::size_t>(n)), text);
        // The text ends at the end of the file or at a Ctrl-Z.
        if (!encode(n == 0 || reader.ended())) return ReadStatus::failed;
        if (n == 0) break;
    }
    if (summary) *summary = reader.summary();
    return ReadStatus::ok;
}

ReadStatus encodefile(const std::string& path, const CodeTable& codetable, ElementList& elements,
                      std::string* err, TextEncoding encoding, TextSummary* summary,
                      const EncodeOptions& options) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (err) *err = "'" + path + "': " + std::strerror(errno) + ".";
        return ReadStatus::cantopen;
    }
    const ReadStatus status =
        encodefd(fd, "'" + path + "'", codetable, elements, err, encoding, summary, options);
    ::close(fd);
    return status;
}

bool checkrender(const WavLayout& layout, const std::string& output, const std::string& input,
                 std::string* err) {
    if (!input.empty() && samefile(input, output)) {
        if (err)
            *err = "The output '" + output + "' is the input text itself; writing it would " +
                   "destroy the text. Choose another output name.";
        return false;
    }
    if (layout.datasize > kMaxDataSize) {
        if (err) *err = toolongmessage(layout) + " Nothing was written to '" + output + "'.";
        return false;
    }
    return true;
}

bool renderfile(const ElementList& elements, const RenderSettings& settings,
                const std::string& output, const std::string& input, std::string* err,
                const RenderProgress& progress) {
    if (!checksettings(settings, err)) return false;
    if (!checkrender(planwav(elements, settings), output, input, err)) return false;
    OutputFile file;
    return file.open(output, err) && makewav(elements, settings, file, err, progress) &&
           file.commit(err);
}

}  // namespace kelvox
