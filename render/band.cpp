#include "render/band.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "render/wav.h"

namespace kelvox {

namespace band {

namespace {

constexpr double kPi = 3.141592653589793238462643383279502884;
constexpr double kLn10 = 2.302585092994045684017991454684364208;

std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

Random::Random(std::uint64_t seed) {
    for (std::uint64_t& s : s_) s = splitmix(seed);
}

std::uint64_t Random::next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

int Random::between(int low, int high) {
    const auto range = static_cast<std::uint64_t>(high - low) + 1;
    return low + static_cast<int>(next() % range);  // the bias is below 1e-17
}

double Random::gaussian() {
    const std::uint64_t r = next();
    const auto sum = static_cast<double>((r & 0xFFFF) + (r >> 16 & 0xFFFF) + (r >> 32 & 0xFFFF) + (r >> 48));
    // Four uniforms on 0..65535: mean 4 * 32767.5, variance 4 * (65536^2 - 1) / 12.
    constexpr double kMean = 131070.0, kScale = 1.0 / 37837.22659532426;
    return (sum - kMean) * kScale;
}

double sine(double x) {
    // Reduce to [-pi, pi], then the Taylor series, whose terms past x^29 are
    // below 1e-17 there.
    x -= 2 * kPi * std::nearbyint(x / (2 * kPi));
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n < 16; ++n) {
        term *= -x2 / static_cast<double>((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

double cosine(double x) { return sine(x + kPi / 2); }

double exponential(double x) {
    // e^x = (e^(x / 2^m))^(2^m), with |x / 2^m| below 1/2 for a short series.
    int m = 0;
    while (std::fabs(x) > 0.5) {
        x /= 2;
        ++m;
    }
    double term = 1, sum = 1;
    for (int n = 1; n < 20; ++n) {
        term *= x / n;
        sum += term;
    }
    for (; m > 0; --m) sum *= sum;
    return sum;
}

double dbgain(double db) { return exponential(db * kLn10 / 20); }

}  // namespace band

using band::Random;

namespace {

// Streams of random numbers, one per kind of condition, so that adding one
// condition leaves the draws of the others as they were.
enum Stream : std::uint64_t { kNoiseStream = 1, kFadeStream, kCrashStream, kStationStream };

Random streamof(std::uint32_t seed, Stream stream) { return Random(std::uint64_t{seed} << 8 | stream); }

// A second-order section, transposed direct form II.
struct Biquad {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
    double step(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
    // |H(e^jw)|^2 from cos w.
    double power(double c) const {
        const double c2 = 2 * c * c - 1;  // cos 2w
        const double num = b0 * b0 + b1 * b1 + b2 * b2 + 2 * (b0 * b1 + b1 * b2) * c + 2 * b0 * b2 * c2;
        const double den = 1 + a1 * a1 + a2 * a2 + 2 * (a1 + a1 * a2) * c + 2 * a2 * c2;
        return num / den;
    }
};

// A fourth-order Butterworth low-pass, 3 dB down at `cutoff`: moved up to
// the tone it is the receiver's filter, 38 dB down one bandwidth beyond
// either edge.
struct Lowpass {
    Biquad a, b;
    Lowpass(double cutoff, int samplerate) {
        const double w = 2 * band::kPi * cutoff / samplerate;
        const double c = band::cosine(w), s = band::sine(w);
        // The two sections' Q: 1 / (2 cos(pi/8)) and 1 / (2 cos(3pi/8)).
        a = section(c, s, 0.54119610014619698440);
        b = section(c, s, 1.30656296487637652786);
    }
    static Biquad section(double c, double s, double q) {
        const double alpha = s / (2 * q), a0 = 1 + alpha;
        Biquad f;
        f.b0 = (1 - c) / 2 / a0;
        f.b1 = (1 - c) / a0;
        f.b2 = f.b0;
        f.a1 = -2 * c / a0;
        f.a2 = (1 - alpha) / a0;
        return f;
    }
    double step(double x) { return b.step(a.step(x)); }
    double power(double c) const { return a.power(c) * b.power(c); }
};

struct FilterPower {
    double total = 0;   // output variance for white input of unit variance
    double inband = 0;  // the part of it within the cutoff
};

// What the filter lets through of white noise: the whole from its impulse
// response, the part below the cutoff by Simpson's rule over its response.
FilterPower filterpower(double cutoff, int samplerate) {
    FilterPower p;
    Lowpass impulse(cutoff, samplerate);
    double tail = 1;
    for (std::int64_t n = 0; n < 100 * static_cast<std::int64_t>(samplerate) && tail > 1e-16; ++n) {
        const double y = impulse.step(n == 0 ? 1.0 : 0.0);
        p.total += y * y;
        if (n % 1024 == 1023) tail = std::fabs(y) + std::fabs(impulse.a.z1) + std::fabs(impulse.b.z1);
    }
    const Lowpass shape(cutoff, samplerate);
    constexpr int kSteps = 4096;  // even
    const double wc = 2 * band::kPi * cutoff / samplerate, h = wc / kSteps;
    double sum = 0;
    for (int k = 0; k <= kSteps; ++k) {
        const double weight = (k == 0 || k == kSteps) ? 1 : (k % 2 == 1 ? 4 : 2);
        sum += weight * shape.power(band::cosine(h * k));
    }
    // The variance below the cutoff: (1 / pi) times the integral over [0, wc].
    p.inband = sum * h / 3 / band::kPi;
    return p;
}

// Peaks of the noise are kept below this many times its RMS: Gaussian noise
// passes it once in some 10^10 samples, and the final sum is clamped anyway.
constexpr double kPeakFactor = 6.5;
// The loudest crash, in dB over the tone's power inside the passband.
constexpr double kCrashMaxDb = 10;
// The loudest sample the mix aims for.
constexpr double kFullScale = 32000;
// The clean tone's amplitude.
constexpr double kCleanPeak = 30000;

}  // namespace

bool checkband(const BandSettings& b, std::string* err) {
    auto range = [&](int v, int low, int high, const char* what, const char* unit) {
        if (v >= low && v <= high) return true;
        if (err)
            *err = std::string(what) + " must be from " + std::to_string(low) + " to " +
                   std::to_string(high) + unit + ", not " + std::to_string(v) + ".";
        return false;
    };
    return range(b.snr, kMinSnr, kMaxSnr, "The signal-to-noise ratio", " dB") &&
           range(b.bandwidth, kMinBandwidth, kMaxBandwidth, "The bandwidth", " Hz") &&
           range(b.qsb, 0, kMaxQsb, "The fading depth", " dB") &&
           range(b.qrm, 0, kMaxQrm, "The number of other stations", "") &&
           range(b.qrn, 0, kMaxQrn, "The static", " crashes a second");
}

namespace {

// The other stations' tones, speeds and levels, drawn before anything else
// of theirs so that the summary and the stage agree.
std::vector<QrmStation> drawstations(const BandSettings& b, int frequency, int speed, int samplerate) {
    std::vector<QrmStation> stations;
    Random r = streamof(b.seed, kStationStream);
    const int top = samplerate / 2 - 200;  // keep clear of the Nyquist frequency
    for (int i = 0; i < b.qrm; ++i) {
        QrmStation s;
        const int offset = r.between(100, 800);
        const bool below = r.between(0, 1) == 0;
        s.frequency = frequency + (below ? -offset : offset);
        if (s.frequency < 100) s.frequency = frequency + offset;
        if (s.frequency > top) s.frequency = frequency - offset;
        s.speed = std::clamp(r.between(speed - speed / 3, speed + speed / 3), 10, 1000);
        s.level = r.between(-12, 6);
        stations.push_back(s);
    }
    return stations;
}

struct Plan {
    BandLevels levels;
    double whitegain = 0;  // background noise: white input -> its level
    double crashgain = 0;  // the loudest crash: white input -> its level
    double inband = 1;     // the filter's in-band power for white noise of unit variance
};

// The noise's power inside the passband at `snr`, against a tone of amplitude 1.
double noisepowerat(int snr) { return 0.5 / (band::dbgain(snr) * band::dbgain(snr)); }

Plan makeplan(const BandSettings& b, int frequency, int speed, int samplerate) {
    Plan p;
    p.levels.stations = drawstations(b, frequency, speed, samplerate);
    const FilterPower fp = filterpower(b.bandwidth / 2.0, samplerate);
    // Everything relative to a tone of amplitude 1 (power 1/2): the noise's
    // power inside the passband is 1/2 over the ratio; its whole RMS, for the
    // peaks, is larger by the part the filter lets through outside.
    const double noisepower = b.noise ? noisepowerat(b.snr) : 0;
    // Room for the loudest noise the text will ask for.
    const double loudest = b.noise && b.lowestsnr < b.snr ? noisepowerat(b.lowestsnr) : noisepower;
    const double crashpower = b.qrn > 0 ? 0.5 * band::dbgain(kCrashMaxDb) * band::dbgain(kCrashMaxDb) : 0;
    double peak = 1;
    for (const QrmStation& s : p.levels.stations) peak += band::dbgain(s.level);
    peak += kPeakFactor * std::sqrt((loudest + crashpower) * fp.total / fp.inband);
    const double tone = std::min(kCleanPeak, kFullScale / peak);
    p.levels.tonepeak = tone;
    p.levels.noiserms = tone * std::sqrt(noisepower);
    p.levels.crashrms = tone * std::sqrt(crashpower);
    p.whitegain = tone * std::sqrt(noisepower / fp.inband);
    p.crashgain = tone * std::sqrt(crashpower / fp.inband);
    p.inband = fp.inband;
    return p;
}

}  // namespace

BandLevels planband(const BandSettings& b, int frequency, int speed, int samplerate) {
    return makeplan(b, frequency, speed, samplerate).levels;
}

std::string describeband(const BandSettings& b, const BandLevels& levels) {
    auto whole = [](double v) {
        return withcommas(static_cast<std::uint64_t>(std::llround(std::max(v, 0.0))));
    };
    auto signeddb = [](int db) {
        char text[16];
        std::snprintf(text, sizeof text, db == 0 ? "%d dB" : "%+d dB", db);
        return std::string(text);
    };
    std::string text = "band conditions (seed ";
    text += std::to_string(b.seed);
    text += "): tone peak ";
    text += whole(levels.tonepeak);
    if (b.noise) {
        text += "; noise ";
        text += whole(levels.noiserms);
        text += " RMS in ";
        text += std::to_string(b.bandwidth);
        text += " Hz (SNR ";
        text += signeddb(b.snr);
        text += ")";
    }
    if (b.qsb > 0) {
        text += "; fading by up to ";
        text += std::to_string(b.qsb);
        text += " dB";
    }
    if (b.qrn > 0) {
        text += "; ";
        text += std::to_string(b.qrn);
        text += b.qrn == 1 ? " crash a second, up to " : " crashes a second, up to ";
        text += whole(levels.crashrms);
        text += " RMS";
    }
    for (std::size_t i = 0; i < levels.stations.size(); ++i) {
        const QrmStation& s = levels.stations[i];
        text += i == 0 ? "; other stations at " : ", ";
        text += whole(s.frequency);
        text += " Hz (";
        text += std::to_string(s.speed);
        text += " cpm, ";
        text += signeddb(s.level);
        text += ")";
    }
    text += "; samples kept within 16 bits.";
    return text;
}

// The noise heard through the receiver: white noise on two branches (in
// phase and in quadrature), each through the low-pass half of the passband,
// then moved up to the tone. So the band sits on the tone exactly and has
// the same shape at every sample rate. Static crashes enter before the
// filter and so come through the same passband.
class BandStage::Noise {
public:
    Noise(const BandSettings& b, const Plan& plan, int frequency, int samplerate)
        : random_(streamof(b.seed, kNoiseStream)),
          crashrandom_(streamof(b.seed, kCrashStream)),
          whitegain_(plan.whitegain),
          crashgain_(plan.crashgain),
          i_(b.bandwidth / 2.0, samplerate),
          q_(b.bandwidth / 2.0, samplerate),
          samplerate_(samplerate) {
        retune(frequency);
        // A crash starts at a sample with probability qrn / R.
        if (b.qrn > 0)
            crashchance_ =
                UINT64_MAX / static_cast<std::uint64_t>(samplerate) * static_cast<std::uint64_t>(b.qrn);
    }

    // Moves the passband onto the tone `frequency`.
    void retune(int frequency) {
        // One period of the tone holds a whole number of samples: R / gcd(f, R).
        const int period = samplerate_ / std::gcd(frequency, samplerate_);
        cos_.resize(static_cast<std::size_t>(period));
        sin_.resize(static_cast<std::size_t>(period));
        for (int n = 0; n < period; ++n) {
            // The phase reduced in whole numbers first, so the argument stays small and exact.
            const auto turn = static_cast<std::int64_t>(frequency) * n % samplerate_;
            const double w = 2 * band::kPi * static_cast<double>(turn) / samplerate_;
            cos_[static_cast<std::size_t>(n)] = band::cosine(w);
            sin_[static_cast<std::size_t>(n)] = band::sine(w);
        }
        phase_ = 0;
    }
    void setwhitegain(double gain) { whitegain_ = gain; }

    double next() {
        double wi = 0, wq = 0;
        if (whitegain_ > 0) {
            wi = whitegain_ * random_.gaussian();
            wq = whitegain_ * random_.gaussian();
        }
        if (crashchance_ > 0) {
            if (crashrandom_.next() < crashchance_) startcrash();
            if (envelope_ > 0 || rising_) {
                wi += envelope_ * crashrandom_.gaussian();
                wq += envelope_ * crashrandom_.gaussian();
                stepcrash();
            }
        }
        const double y = i_.step(wi) * cos_[phase_] - q_.step(wq) * sin_[phase_];
        if (++phase_ == cos_.size()) phase_ = 0;
        return y;
    }

private:
    // A crash rises in 0.5 to 3 ms and dies away with a time constant of 10
    // to 80 ms; its peak lies up to 10 dB below the loudest.
    void startcrash() {
        crashpeak_ = crashgain_ * band::dbgain(-10 * crashrandom_.uniform());
        const int rise = std::max(1, samplerate_ * crashrandom_.between(5, 30) / 10000);
        risestep_ = (crashpeak_ - envelope_) / rise;
        if (risestep_ <= 0) risestep_ = 0;
        const double tau = crashrandom_.between(10, 80) / 1000.0 * samplerate_;
        decay_ = 1 - 1 / tau;
        rising_ = risestep_ > 0;
    }
    void stepcrash() {
        if (rising_) {
            envelope_ += risestep_;
            if (envelope_ >= crashpeak_) {
                envelope_ = crashpeak_;
                rising_ = false;
            }
        } else {
            envelope_ *= decay_;
            if (envelope_ < crashgain_ * 1e-4) envelope_ = 0;
        }
    }

    Random random_, crashrandom_;
    double whitegain_, crashgain_;
    Lowpass i_, q_;
    int samplerate_;
    std::vector<double> cos_, sin_;
    std::size_t phase_ = 0;
    std::uint64_t crashchance_ = 0;
    double envelope_ = 0, crashpeak_ = 0, risestep_ = 0, decay_ = 0;
    bool rising_ = false;
};

// Slow fading: the level in dB moves along half cosines between full
// strength and `depth` dB down, each half lasting 2.5 to 15 seconds, so one
// fade down and up again takes 5 to 30 seconds. The gain is computed every
// 32 samples and followed in straight lines between.
class BandStage::Fading {
public:
    Fading(const BandSettings& b, int samplerate)
        : random_(streamof(b.seed, kFadeStream)), depth_(b.qsb), samplerate_(samplerate) {
        newsegment();
        at_ = random_.between(0, static_cast<int>(length_ - 1));  // start somewhere in the first half
        gain_ = gainat();
        step_ = 0;
        left_ = 0;
    }
    double next() {
        if (left_ == 0) {
            at_ += kStride;
            while (at_ >= length_) {
                at_ -= length_;
                down_ = !down_;
                newsegment();
            }
            const double target = gainat();
            step_ = (target - gain_) / kStride;
            left_ = kStride;
        }
        const double g = gain_;
        gain_ += step_;
        --left_;
        return g;
    }

private:
    static constexpr std::int64_t kStride = 32;
    void newsegment() { length_ = random_.between(samplerate_ * 5 / 2, samplerate_ * 15); }
    double gainat() const {
        const double x =
            (1 - band::cosine(band::kPi * static_cast<double>(at_) / static_cast<double>(length_))) / 2;
        const double db = down_ ? -depth_ * x : -depth_ * (1 - x);
        return band::dbgain(db);
    }
    Random random_;
    int depth_, samplerate_;
    std::int64_t length_ = 1, at_ = 0, left_ = 0;
    bool down_ = true;
    double gain_ = 1, step_ = 0;
};

// The other stations: each calls CQ, answers with a report or signs off
// with 73, at its own tone, speed and level, pausing 1 to 6 seconds between
// its messages, and starting within the first 4 seconds. Marks rise and fall
// in 5 ms so that they do not click.
class BandStage::Stations {
public:
    Stations(const BandSettings& b, const BandLevels& levels, int samplerate) {
        for (std::size_t i = 0; i < levels.stations.size(); ++i) {
            const QrmStation& q = levels.stations[i];
            Station s(Random(std::uint64_t{b.seed} << 8 | (16 + i)));
            s.amplitude = levels.tonepeak * band::dbgain(q.level);
            const double w = 2 * band::kPi * q.frequency / samplerate;
            s.cr = band::cosine(w);
            s.sr = band::sine(w);
            s.unit = (6 * samplerate + q.speed / 2) / q.speed;
            s.ramp = std::max(1, samplerate / 200);
            s.samplerate = samplerate;
            s.call = callsign(s.random);
            s.left = s.random.between(0, 4 * samplerate);
            stations_.push_back(std::move(s));
        }
    }
    double next() {
        double sum = 0;
        for (Station& s : stations_) sum += s.next();
        return sum;
    }

private:
    static std::string callsign(Random& r) {
        std::string call;
        const int prefix = r.between(1, 2), suffix = r.between(1, 3);
        for (int k = 0; k < prefix; ++k) call += static_cast<char>('A' + r.between(0, 25));
        call += static_cast<char>('0' + r.between(0, 9));
        for (int k = 0; k < suffix; ++k) call += static_cast<char>('A' + r.between(0, 25));
        return call;
    }
    // Dots and dashes of the letters and digits.
    static const char* code(char c) {
        static const char* const letters[] = {".-",   "-...", "-.-.", "-..",  ".",    "..-.", "--.",
                                              "....", "..",   ".---", "-.-",  ".-..", "--",   "-.",
                                              "---",  ".--.", "--.-", ".-.",  "...",  "-",    "..-",
                                              "...-", ".--",  "-..-", "-.--", "--.."};
        static const char* const digits[] = {"-----", ".----", "..---", "...--", "....-",
                                             ".....", "-....", "--...", "---..", "----."};
        if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
        if (c >= '0' && c <= '9') return digits[c - '0'];
        return "";
    }

    struct Station {
        explicit Station(const Random& r) : random(r) {}
        Random random;
        double amplitude = 0, cr = 1, sr = 0, c = 1, s = 0, envelope = 0;
        int unit = 1, ramp = 1, samplerate = 1;
        std::string call;
        // The message being keyed: units on (positive) and off (negative).
        std::vector<int> elements;
        std::size_t at = 0;
        std::int64_t left = 0, turns = 0;
        bool keyed = false;

        void message() {
            const std::string other = callsign(random);
            std::string text;
            switch (random.between(0, 2)) {
                case 0:
                    text = "CQ CQ DE " + call + " " + call + " K";
                    break;
                case 1:
                    text = other + " DE " + call + " 5NN 5NN TU";
                    break;
                default:
                    text = "TU " + other + " 73 DE " + call + " E E";
                    break;
            }
            elements.clear();
            for (const char ch : text) {
                if (ch == ' ') {
                    elements.back() -= 4;  // 3 after the sign, 7 between words
                    continue;
                }
                for (const char* p = code(ch); *p; ++p) {
                    elements.push_back(*p == '.' ? 1 : 3);
                    elements.push_back(-1);
                }
                elements.back() -= 2;
            }
            at = 0;
        }
        double next() {
            while (left == 0) {
                if (at < elements.size()) {
                    const int e = elements[at++];
                    keyed = e > 0;
                    left = static_cast<std::int64_t>(e > 0 ? e : -e) * unit;
                } else {
                    keyed = false;
                    if (at == elements.size() && !elements.empty()) {
                        ++at;  // the pause after the message
                        left = random.between(samplerate, 6 * samplerate);
                    } else {
                        message();
                    }
                }
            }
            --left;
            // The tone turns on by a rotation; every 4,096 samples its length
            // is pulled back to 1, where rounding would slowly move it.
            const double nc = c * cr - s * sr;
            s = s * cr + c * sr;
            c = nc;
            if (++turns % 4096 == 0) {
                const double fix = (3 - (c * c + s * s)) / 2;
                c *= fix;
                s *= fix;
            }
            if (keyed)
                envelope = std::min(1.0, envelope + 1.0 / ramp);
            else
                envelope = std::max(0.0, envelope - 1.0 / ramp);
            if (envelope == 0) return 0;
            const double smooth = envelope * envelope * (3 - 2 * envelope);
            return amplitude * smooth * s;
        }
    };
    std::vector<Station> stations_;
};

BandStage::BandStage(const BandSettings& b, int frequency, int speed, int samplerate) {
    const Plan plan = makeplan(b, frequency, speed, samplerate);
    levels_ = plan.levels;
    signalgain_ = levels_.tonepeak / kCleanPeak;
    inband_ = plan.inband;
    if (b.noise || b.qrn > 0) noise_ = std::make_unique<Noise>(b, plan, frequency, samplerate);
    if (b.qsb > 0) fading_ = std::make_unique<Fading>(b, samplerate);
    if (b.qrm > 0) stations_ = std::make_unique<Stations>(b, levels_, samplerate);
}

BandStage::~BandStage() = default;

void BandStage::retune(int frequency) {
    if (noise_) noise_->retune(frequency);
}

void BandStage::setsnr(int snr) {
    if (!noise_ || levels_.noiserms == 0) return;
    const double power = noisepowerat(snr);
    levels_.noiserms = levels_.tonepeak * std::sqrt(power);
    noise_->setwhitegain(levels_.tonepeak * std::sqrt(power / inband_));
}

void BandStage::process(std::int16_t* samples, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        double v = samples[k] * signalgain_;
        if (fading_) v *= fading_->next();
        if (noise_) v += noise_->next();
        if (stations_) v += stations_->next();
        // lrint rounds ties to even on every platform; the clamp is a last
        // guard for a noise peak beyond the planned headroom.
        samples[k] = static_cast<std::int16_t>(std::clamp<long>(std::lrint(v), -32767, 32767));
    }
}

}  // namespace kelvox
