// How much of a keyed tone's energy lies away from the tone: the energy more
// than 200 Hz from it against the energy within 200 Hz, from one FFT of the
// whole file (which starts and ends in silence, so no window is needed).
//   spectrum FILE.wav HZ   ->  "<dB>" on stdout (the first channel)
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "../tests/fft.h"

namespace {

std::uint32_t le(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: spectrum FILE.wav HZ\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44 || le(bytes, 34, 2) != 16) {
        std::fprintf(stderr, "%s: not a 16-bit WAV file\n", argv[1]);
        return 1;
    }
    const std::size_t channels = le(bytes, 22, 2), rate = le(bytes, 24, 4);
    const std::size_t frames = (bytes.size() - 44) / (2 * channels);
    std::size_t n = 1;
    while (n < frames) n <<= 1;
    std::vector<std::complex<double>> x(n);
    for (std::size_t j = 0; j < frames; ++j)
        x[j] = static_cast<std::int16_t>(le(bytes, 44 + 2 * channels * j, 2));
    kelvox::test::fft(x);
    const double tone = std::atof(argv[2]);
    double near = 0, far = 0;
    for (std::size_t k = 1; k < n / 2; ++k) {  // each bin stands for itself and its mirror
        const double hz = static_cast<double>(k) * static_cast<double>(rate) / static_cast<double>(n);
        (std::abs(hz - tone) <= 200 ? near : far) += std::norm(x[k]);
    }
    std::printf("%.1f\n", 10 * std::log10(far / near));
    return 0;
}
