#include "plot.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>
#include <sstream>
#include <vector>

#include "atomic_file.h"
#include "failure.h"
#include "frame_source.h"
#include "subprocess.h"

namespace spindrift::render {

namespace {

namespace fs = std::filesystem;

// Picture geometry: columns of the waveform envelope and of the spectrogram,
// the spectrogram's height and the whole image.
constexpr int kColumns = 1200;
constexpr int kSpectrogramRows = 513;
constexpr int kImageWidth = 1400;
constexpr int kImageHeight = 1000;
constexpr size_t kReadFrames = 4096;

// Fixed names inside the scratch directory: the gnuplot script names only
// these, so no path of the user's ever enters it.
constexpr const char* kWaveData = "wave.dat";
constexpr const char* kDecayData = "decay.dat";
constexpr const char* kSpectrogram = "spectrogram.png";
constexpr const char* kScript = "plot.gp";
constexpr const char* kPicture = "plot.png";

class ScratchDir {
public:
    ScratchDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/spindrift-plot.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) throw Failure(Exit::plot, "cannot make a scratch directory in " + pattern);
        path_ = name.data();
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct Envelope {
    double seconds = 0;
    int rate = 0;
    std::vector<float> low[2], high[2];  // per channel and column
};

Envelope envelope_of(const std::string& audioPath) {
    FileSource source(audioPath);
    Envelope env;
    const int64_t length = source.frames().value_or(0);  // our own output: a file of known length
    env.seconds = double(length) / source.rate();
    env.rate = source.rate();
    for (int c = 0; c < 2; ++c) {
        env.low[c].assign(kColumns, std::numeric_limits<float>::max());
        env.high[c].assign(kColumns, std::numeric_limits<float>::lowest());
    }
    const int64_t frames = std::max<int64_t>(length, 1);
    std::vector<float> chunk(2 * kReadFrames);
    int64_t at = 0;
    for (size_t got; (got = source.read(chunk.data(), kReadFrames)) > 0; at += int64_t(got)) {
        for (size_t f = 0; f < got; ++f) {
            size_t column = size_t((at + int64_t(f)) * kColumns / frames);
            for (int c = 0; c < 2; ++c) {
                env.low[c][column] = std::min(env.low[c][column], chunk[2 * f + c]);
                env.high[c][column] = std::max(env.high[c][column], chunk[2 * f + c]);
            }
        }
    }
    return env;
}

void write_wave_data(const Envelope& env, const std::string& path) {
    std::ofstream out(path);
    for (int column = 0; column < kColumns; ++column) {
        if (env.low[0][column] > env.high[0][column]) continue;  // no frame fell here
        out << env.seconds * (column + 0.5) / kColumns;
        for (int c = 0; c < 2; ++c) out << ' ' << env.low[c][column] << ' ' << env.high[c][column];
        out << '\n';
    }
    if (!out) throw Failure(Exit::plot, "cannot write " + path);
}

void write_script(double seconds, double nyquist, const std::string& path) {
    std::ofstream out(path);
    out << "set terminal png size " << kImageWidth << "," << kImageHeight << "\n"
        << "set output \"" << kPicture << "\"\n"
        << "set multiplot layout 3,1\n"
        << "set xrange [0:" << seconds << "]\n"
        << "set lmargin 12\nset rmargin 4\n"
        << "set ylabel \"left\"\n"
        << "plot \"" << kWaveData << "\" using 1:2:3 with filledcurves lc rgb \"#2050a0\" notitle\n"
        << "set ylabel \"right\"\n"
        << "plot \"" << kWaveData << "\" using 1:4:5 with filledcurves lc rgb \"#a04020\" notitle\n"
        << "set ylabel \"frequency (Hz)\"\nset xlabel \"time (s)\"\n"
        << "set yrange [0:" << nyquist << "]\n"
        << "plot \"" << kSpectrogram << "\" binary filetype=png dx=" << seconds / kColumns
        << " dy=" << nyquist / kSpectrogramRows << " with rgbimage notitle\n"
        << "unset multiplot\n";
    if (!out) throw Failure(Exit::plot, "cannot write " + path);
}

void copy_into(const std::string& from, AtomicFile& to) {
    std::ifstream in(from, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.empty()) throw Failure(Exit::plot, "gnuplot drew nothing");
    if (write(to.fd(), bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        throw Failure(Exit::plot, to.path() + ": cannot be written");
    }
}

// The lowest level the decay picture shows, in dB.
constexpr double kDecayFloorDb = -100.0;

double db_or_floor(double db) { return std::max(db, 2 * kDecayFloorDb); }

// Per column and channel: the peak level in dB below the channel's peak, and
// the decay curve at the column's first sample.
void write_decay_data(const ResponseDecay& response, const std::string& path) {
    std::ofstream out(path);
    const size_t frames = response.samples[0].size();
    std::array<float, 2> peak{};
    for (size_t c = 0; c < 2; ++c) {
        for (float s : response.samples[c]) peak[c] = std::max(peak[c], std::fabs(s));
    }
    for (size_t column = 0; column < size_t(kColumns) && frames > 0; ++column) {
        const size_t from = column * frames / kColumns;
        const size_t to = std::max(from + 1, (column + 1) * frames / kColumns);
        if (from >= frames) continue;
        out << double(response.startFrame + from) / response.rate;
        for (size_t c = 0; c < 2; ++c) {
            float level = 0;
            for (size_t i = from; i < std::min(to, frames); ++i) level = std::max(level, std::fabs(response.samples[c][i]));
            const double envelopeDb = peak[c] > 0 && level > 0 ? 20.0 * std::log10(double(level) / peak[c]) : 2 * kDecayFloorDb;
            out << ' ' << db_or_floor(envelopeDb) << ' ' << db_or_floor(response.channels[c].curveDb[from]);
        }
        out << '\n';
    }
    if (!out) throw Failure(Exit::plot, "cannot write " + path);
}

// "EDT 1.234 s, T20 2.345 s, T30 n/a"
std::string decay_title(const ChannelDecay& decay) {
    if (decay.silent) return "silent after the impulse";
    std::ostringstream title;
    for (size_t r = 0; r < kDecayRanges.size(); ++r) {
        title << (r == 0 ? "" : ", ") << kDecayRanges[r].name << ' ';
        if (decay.seconds[r]) {
            title << std::fixed << std::setprecision(3) << *decay.seconds[r] << " s";
        } else {
            title << "n/a";
        }
    }
    return title.str();
}

void write_decay_script(const ResponseDecay& response, const std::string& path) {
    const double seconds = double(response.startFrame + response.samples[0].size()) / response.rate;
    std::ofstream out(path);
    out << "set terminal png size " << kImageWidth << "," << kImageHeight << "\n"
        << "set output \"" << kPicture << "\"\n"
        << "set multiplot layout 2,1\n"
        << "set xrange [0:" << seconds << "]\nset yrange [" << kDecayFloorDb << ":5]\n"
        << "set lmargin 12\nset rmargin 4\nset grid\nset key top right opaque box\n"
        << "set ylabel \"level (dB)\"\n";
    const std::array<const char*, 2> names = {"left", "right"};
    for (size_t c = 0; c < 2; ++c) {
        const ChannelDecay& decay = response.channels[c];
        if (c == 1) out << "set xlabel \"time (s)\"\n";
        out << "set title \"" << names[c] << ": " << decay_title(decay) << "\"\n"
            << "plot \"" << kDecayData << "\" using 1:" << 2 + 2 * c
            << " with lines lc rgb \"#a0a0a0\" title \"peak level\", \"" << kDecayData << "\" using 1:" << 3 + 2 * c
            << " with lines lw 2 lc rgb \"#2050a0\" title \"decay curve (backward integral)\"";
        // The longest range that could be read, as its line.
        for (size_t r = kDecayRanges.size(); r-- > 0;) {
            if (!decay.fits[r]) continue;
            out << ", " << decay.fits[r]->intercept << " + " << decay.fits[r]->slope << " * (x - "
                << double(response.startFrame) / response.rate << ") with lines dt 2 lc rgb \"#a04020\" title \"" << kDecayRanges[r].name << " fit\"";
            break;
        }
        out << "\n";
    }
    out << "unset multiplot\n";
    if (!out) throw Failure(Exit::plot, "cannot write " + path);
}

// In a scratch directory of its own: `prepare` writes the data and the
// gnuplot script there, gnuplot draws, and the picture becomes pngPath.
void draw(const std::function<void(const ScratchDir&)>& prepare, const std::string& pngPath) {
    try {
        ScratchDir scratch;
        prepare(scratch);
        run_program({"gnuplot", kScript}, scratch.path());
        AtomicFile png(pngPath);
        copy_into(scratch.file(kPicture), png);
        png.commit();
    } catch (const Failure& failure) {
        throw Failure(Exit::plot, std::string("plot: ") + failure.what());
    }
}

}  // namespace

void plot_decay(const ResponseDecay& response, const std::string& pngPath) {
    draw(
        [&](const ScratchDir& scratch) {
            write_decay_data(response, scratch.file(kDecayData));
            write_decay_script(response, scratch.file(kScript));
        },
        pngPath);
}

void plot(const std::string& audioPath, const std::string& pngPath) {
    draw(
        [&](const ScratchDir& scratch) {
            const std::string audio = fs::absolute(audioPath).string();
            Envelope env = envelope_of(audio);
            write_wave_data(env, scratch.file(kWaveData));
            run_program({"sox", "-V1", audio, "-n", "remix", "-", "spectrogram", "-r", "-x", std::to_string(kColumns),
                         "-y", std::to_string(kSpectrogramRows), "-o", kSpectrogram},
                        scratch.path());
            write_script(env.seconds, env.rate / 2.0, scratch.file(kScript));
        },
        pngPath);
}

}  // namespace spindrift::render
