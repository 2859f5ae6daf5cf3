// The line encoder: the element list stays well formed, and a text fed in
// pieces gives the same list as the text fed whole, with either set of signs
// (the itu set reads prosigns across pieces), with the Wabun switch, the
// paragraph sign, squeezed blanks and longer word gaps.
//
// Input: [options: bit 0 the itu signs, bit 1 the Wabun switch, bit 2 the
// paragraph sign, bit 3 squeeze, bits 4-7 the word gap: 7 + 4 * those]
// [cuts] [text]
//
// A fuzz input is far too short to fill the list's million slots; repeating
// it until full costs a good part of a second per run and starves the rest,
// so the full list is left to the unit tests.

#include <string>

#include "fuzzinput.h"
#include "morse/encoder.h"

using namespace kelvox;

namespace {

FUZZ_NO_COVERAGE void checkwellformed(const ElementList& list) {
    const std::int32_t next = list.nextslot();
    FUZZ_CHECK(next >= 2 && next % 2 == 0, "nextslot is not an even slot from 2");
    FUZZ_CHECK(next - 1 <= ElementList::capacity, "the list runs past its capacity");
    for (std::int32_t k = 1; k < next; ++k) {
        const std::int16_t e = list.slot(k);
        if (k % 2 == 0)
            FUZZ_CHECK(e == 1 || e == 3, "a mark is neither a dit nor a dah");
        else
            FUZZ_CHECK(e >= 1 && e <= ElementList::maxgap, "a gap is out of 1..32767");
    }
}

FUZZ_NO_COVERAGE bool samelist(const ElementList& a, const ElementList& b) {
    if (a.nextslot() != b.nextslot()) return false;
    for (std::int32_t k = 1; k < a.nextslot(); ++k)
        if (a.slot(k) != b.slot(k)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two lists of 2 MB each, kept between runs: start() makes them new.
    static ElementList whole, split;
    fuzz::Input in(data, size);
    const std::uint8_t bits = in.byte();
    const CodeTable& table = fuzz::codetable((bits & 1) != 0 ? SignSet::itu : SignSet::classic);
    EncodeOptions options;
    options.wabunswitch = (bits & 2) != 0;
    options.paragraphsign = (bits & 4) != 0;
    options.squeeze = (bits & 8) != 0;
    options.wordgap = kMinWordGap + 4 * (bits >> 4);
    const fuzz::Input::Cuts cuts = in.cuts();
    const std::string_view text = in.rest();

    whole.start();
    const bool wholeok = encodeline(table, whole, text, options) && encodeend(table, whole, options);
    checkwellformed(whole);
    FUZZ_CHECK(wholeok == !whole.full(), "the result and full() disagree");

    split.start();
    bool splitok = true;
    for (const std::string_view part : fuzz::pieces(text, cuts))
        splitok = encodeline(table, split, part, options) && splitok;
    splitok = encodeend(table, split, options) && splitok;
    checkwellformed(split);
    FUZZ_CHECK(splitok == wholeok, "pieces fill the list differently");
    FUZZ_CHECK(samelist(whole, split), "pieces give another list");

    // Every symbol sent is a symbol of some byte's sign (or of a sign pair's,
    // a lead byte 0x81-0x89 and the byte after it): prosigns only join
    // signs, and a '<' that opens none sends its letters one by one. Only the
    // Wabun switch and the paragraph sign add signs of their own.
    if (!options.wabunswitch && !options.paragraphsign && wholeok) {
        std::int64_t symbols = 0;
        formwords(table, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                  [&](std::int32_t word) { symbols += signlength(word); });
        FUZZ_CHECK(symbols == (whole.nextslot() - 2) / 2, "symbols were lost or made up");
    }
    return 0;
}
