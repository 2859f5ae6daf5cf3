#pragma once
// Shared by the fuzz targets: control values read from the front of an
// input, a text cut into pieces at points the input chooses, and a check
// that stops the run loudly (libFuzzer keeps the input that did it).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "morse/codetable.h"

namespace kelvox::fuzz {

#define FUZZ_CHECK(cond, what)                                                 \
    do {                                                                       \
        if (!(cond)) {                                                         \
            std::fprintf(stderr, "fuzz check failed: %s (%s)\n", what, #cond); \
            std::abort();                                                      \
        }                                                                      \
    } while (0)

// For the harness's own checking loops: their comparisons are not the
// code under test, and tracing them only slows the run.
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))

// Control values come first; what is left is the text. An input too short
// for its controls reads them as zeros, so every input means something.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t byte() {
        if (rest_.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }
    std::uint16_t u16() {
        const std::uint16_t lo = byte();
        return static_cast<std::uint16_t>(lo | byte() << 8);
    }
    // low..high from two bytes (little-endian), wrapping.
    int inrange(int low, int high) { return low + u16() % (high - low + 1); }

    // Where to cut the text: a count byte (0xFF: before every byte, else
    // count % 32 cuts), then a 16-bit position for each cut.
    struct Cuts {
        bool everybyte = false;
        std::vector<std::uint16_t> at;
    };
    Cuts cuts() {
        Cuts c;
        const std::uint8_t n = byte();
        if (n == 0xFF) {
            c.everybyte = true;
            return c;
        }
        for (int i = 0; i < n % 32; ++i) c.at.push_back(u16());
        return c;
    }

    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

// The text in pieces, in order; empty pieces are kept (a reader or encoder
// must take them too).
inline std::vector<std::string_view> pieces(std::string_view text, const Input::Cuts& cuts) {
    std::vector<std::string_view> out;
    if (cuts.everybyte) {
        for (std::size_t i = 0; i < text.size(); ++i) out.push_back(text.substr(i, 1));
        return out;
    }
    std::vector<std::size_t> at;
    for (const std::uint16_t c : cuts.at) at.push_back(c % (text.size() + 1));
    std::sort(at.begin(), at.end());
    std::size_t from = 0;
    for (const std::size_t to : at) {
        out.push_back(text.substr(from, to - from));
        from = to;
    }
    out.push_back(text.substr(from));
    return out;
}

// The program's code table for a set of signs, filled once.
inline const CodeTable& codetable(SignSet signs) {
    static const auto fill = [](SignSet set) {
        CodeTable t;
        t.fill(set);
        return t;
    };
    static const CodeTable classic = fill(SignSet::classic), itu = fill(SignSet::itu);
    return signs == SignSet::itu ? itu : classic;
}

}  // namespace kelvox::fuzz
