#pragma once
// Writing out the pages libogg has completed, shared by the Ogg encoders.

#include <ogg/ogg.h>

#include <string>

#include "render/bytesink.h"

namespace kelvox {

// Writes to `out` the pages `stream` has completed (all of them, the last
// one cut short, when `flush`).
inline bool writeoggpages(ogg_stream_state& stream, ByteSink& out, bool flush, std::string* err) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        const ByteSpan parts[] = {{page.header, static_cast<std::size_t>(page.header_len)},
                                  {page.body, static_cast<std::size_t>(page.body_len)}};
        if (!out.write(parts, err)) return false;
    }
    return true;
}

}  // namespace kelvox
