#include "app/textreader.h"

namespace kelvox {

namespace {

bool isleadbyte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

bool TextReader::feed(std::string_view block, std::string& out) {
    for (char ch : block) {
        if (ended_) break;
        const auto b = static_cast<unsigned char>(ch);
        if (aftercr_) {
            aftercr_ = false;
            if (b == 0x0A) continue;  // the LF of a CR LF
        }
        if (b == 0x1A) {
            ended_ = true;
            break;
        }
        if (b == 0x0D) {
            aftercr_ = true;
            endline();
            continue;
        }
        if (dropping_) continue;
        if (b == 0x00) {
            dropping_ = true;
            continue;
        }
        if (trail_) {
            trail_ = false;  // a trail byte is never upper-cased, even in a-z
        } else if (isleadbyte(b)) {
            trail_ = true;
        } else if (b >= 'a' && b <= 'z') {
            ch = static_cast<char>(b - ('a' - 'A'));
        }
        out += ch;
    }
    return !ended_;
}

std::string cp932upper(std::string_view line) {
    TextReader reader;
    std::string out;
    reader.feed(line, out);
    return out;
}

}  // namespace kelvox
