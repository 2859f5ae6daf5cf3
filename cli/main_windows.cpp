// kelvox-cli on Windows: arguments arrive in UTF-16 (wmain) and are kept as
// UTF-8 inside; text to a console goes out with WriteConsoleW so that any
// script shows, and as UTF-8 bytes into a pipe or file; audio on standard
// output stays binary. Ctrl-C, Ctrl-Break and closing the console remove a
// temporary file (removetemponsignals).

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/outputfile.h"
#include "app/platform.h"
#include "app/player.h"
#include "app/utf16.h"
#include "cli/cli.h"

namespace {

// A stream buffer over a standard handle: whole UTF-8 characters to a
// console as UTF-16, bytes as they are to anything else.
class StdHandleBuf : public std::streambuf {
public:
    explicit StdHandleBuf(DWORD which) : handle_(::GetStdHandle(which)) {
        DWORD mode = 0;
        console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle_, &mode);
    }
    bool console() const { return console_; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        pending_ += traits_type::to_char_type(c);
        if (pending_.size() >= 4096) flush(false);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        if (pending_.size() >= 4096) flush(false);
        return n;
    }
    int sync() override { return flush(true) ? 0 : -1; }

private:
    // Writes what is pending; to a console only whole characters, keeping a
    // character cut at the end for the next write unless `all`.
    bool flush(bool all) {
        if (pending_.empty() || handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return true;
        if (!console_) {
            DWORD written = 0;
            const bool ok =
                ::WriteFile(handle_, pending_.data(), static_cast<DWORD>(pending_.size()), &written, nullptr);
            pending_.clear();
            return ok;
        }
        std::size_t whole = pending_.size();
        if (!all) {
            // Back up over the bytes of a character not yet complete.
            std::size_t back = 0;
            while (back < 3 && back < whole &&
                   (static_cast<unsigned char>(pending_[whole - 1 - back]) & 0xC0) == 0x80)
                ++back;
            if (back < whole && static_cast<unsigned char>(pending_[whole - 1 - back]) >= 0xC0)
                whole -= back + 1;
        }
        // Bytes that are not UTF-8 show as U+FFFD.
        std::wstring wide(whole, L'\0');
        const int n = whole == 0 ? 0
                                 : ::MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole),
                                                         wide.data(), static_cast<int>(wide.size()));
        wide.resize(static_cast<std::size_t>(n > 0 ? n : 0));
        DWORD written = 0;
        const bool ok =
            ::WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        pending_.erase(0, whole);
        return ok;
    }

    HANDLE handle_;
    bool console_ = false;
    std::string pending_;
};

std::string utf8(const wchar_t* wide) {
    return kelvox::utf16to8(std::u16string(wide, wide + std::char_traits<wchar_t>::length(wide)));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    kelvox::removetemponsignals();
    // Audio on standard output, and text read from standard input, as bytes.
    ::_setmode(0, _O_BINARY);
    ::_setmode(1, _O_BINARY);
    StdHandleBuf out(STD_OUTPUT_HANDLE), errors(STD_ERROR_HANDLE);
    std::ostream text(&out), messages(&errors);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    const wchar_t* player = ::_wgetenv(L"KELVOX_PLAYER");
    kelvox::SoundPlayer launcher(player ? utf8(player) : "");
    const kelvox::CliIo io{0, 1, &text, &messages, &launcher, errors.console(), kelvox::configpath()};
    const int status = kelvox::runcli(args, io);
    text.flush();
    messages.flush();
    return status;
}
