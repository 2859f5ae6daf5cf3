#include "app/commandline.h"

namespace kelvox {

std::wstring quotedargument(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes count only before a quote: there each is doubled, and
        // one more escapes the quote.
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    // Before the closing quote, too.
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace kelvox
