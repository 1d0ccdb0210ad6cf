/*
 * Draws a picture of a rendered file or of an impulse response by writing data files and a gnuplot
 * script, then running gnuplot on them. Both entry points go through draw, which makes a scratch
 * directory, lets a callback fill it, runs the script there and copies the result into the
 * caller's AtomicFile before committing it. The data writers and script writers must agree on file
 * names, column order and array size, which is why these come from shared constants. A Failure on
 * the way leaves the target uncommitted and is thrown again as a plot failure.
 */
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

#include "extension.h"
#include "failure.h"
#include "frame_source.h"
#include "spectrogram.h"
#include "subprocess.h"

namespace spindrift::render {

namespace {

namespace fs = std::filesystem;

// Picture geometry: columns of the level and of the spectrogram, and the
// whole image (in pixels; in inches at 100 per inch for PDF).
constexpr int kColumns = 1200;
constexpr int kImageWidth = 1400;
constexpr int kImageHeight = 1000;

// The picture formats, by extension, as gnuplot terminals; a cairo one
// counts its size in inches (100 pixels each).
struct PictureFormat {
    // Without the leading dot, as it is compared with the result of extension_of.
    const char* extension;
    const char* terminal;
    bool inches;
};
constexpr std::array<PictureFormat, 6> kPictureFormats = {{
    {"png", "png", false},
    {"svg", "svg background rgb \"white\"", false},
    {"pdf", "pdfcairo", true},
    {"jpg", "jpeg", false},
    {"jpeg", "jpeg", false},
    {"gif", "gif", false},
}};

// Fixed names inside the scratch directory: the gnuplot script names only
// these, and the title, with the user's file name, comes in as ARG1
// (`gnuplot -c`), a string gnuplot never reads as commands.
constexpr const char* kLevelData = "level.dat";
constexpr const char* kDecayData = "decay.dat";
constexpr const char* kSpectrogram = "spectrogram.bin";
constexpr const char* kScript = "plot.gp";
// One name for every format, without an extension: the terminal decides what is written, not the
// name.
constexpr const char* kPicture = "picture";

// The spectrogram's colour scale, in dBFS.
constexpr double kSpectrumFloorDb = -120.0;

const PictureFormat* find_picture_format(const std::string& path) {
    const std::string ext = extension_of(path);
    for (const PictureFormat& format : kPictureFormats) {
        if (ext == format.extension) return &format;
    }
    return nullptr;
}

// The size is 1400,1000 in pixels, or 14in,10in for a terminal that counts in inches. The output
// name is relative, so gnuplot must run inside the scratch directory.
std::string picture_header(const PictureFormat& format) {
    const std::string unit = format.inches ? "in" : "";
    const int scale = format.inches ? 100 : 1;
    return std::string("set terminal ") + format.terminal + " size " +
           std::to_string(kImageWidth / scale) + unit + "," + std::to_string(kImageHeight / scale) +
           unit + "\nset output \"" + kPicture + "\"\n";
}

// Owns a directory made under TMPDIR, or under /tmp when that is unset or empty, and removes it
// with its contents when it goes out of scope, also when an exception ends the drawing.
class ScratchDir {
public:
    ScratchDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/spindrift-plot.XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable copy that ends in a null
        // character.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr)
            throw Failure(Exit::plot, "cannot make a scratch directory in " + pattern);
        path_ = name.data();
    }
    ~ScratchDir() {
        // The overload with an error code reports a failed removal there instead of throwing,
        // since an exception leaving a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// What the render plot shows of a file, read in one pass.
struct Picture {
    double seconds = 0;
    int rate = 0;
    std::array<std::vector<float>, 2> peak;  // per channel and column; -1: no frame fell there
    Spectrogram spectrogram;
};

// Spreads the file's frames evenly over the columns and keeps the largest magnitude per channel in
// each, while feeding the same frames to the spectrogram. The whole audio is never held in memory,
// only one chunk at a time.
Picture picture_of(const std::string& audioPath) {
    FileSource source(audioPath);
    const int64_t length = source.frames().value_or(0);  // our own output: a file of known length
    Picture picture{
        double(length) / source.rate(), source.rate(), {}, Spectrogram(length, kColumns)};
    // A magnitude is at least 0, so -1 tells a column without frames from one with silence.
    for (auto& peak : picture.peak) peak.assign(kColumns, -1.0f);
    // At least 1, so that the column calculation below has a divisor other than zero.
    const int64_t frames = std::max<int64_t>(length, 1);
    std::vector<float> chunk(2 * kReadFrames);
    int64_t at = 0;
    for (size_t got; (got = source.read(chunk.data(), kReadFrames)) > 0; at += int64_t(got)) {
        for (size_t f = 0; f < got; ++f) {
            // With 48000 frames a column holds 40 of them, so frame 100 falls in column 2. With
            // 600 frames only every second column gets one: frame 1 goes to column 2 and column 1
            // stays at -1.
            const size_t column = size_t((at + int64_t(f)) * kColumns / frames);
            for (size_t c = 0; c < 2; ++c) {
                picture.peak[c][column] =
                    std::max(picture.peak[c][column], std::fabs(chunk[2 * f + c]));
            }
            // The mean of left and right, so one spectrogram stands for both channels.
            picture.spectrogram.add(0.5f * (chunk[2 * f] + chunk[2 * f + 1]));
        }
    }
    // Comes after the last frame has been added and before the spectrogram is read by the writers.
    picture.spectrogram.finish();
    return picture;
}

// A level in dBFS, silence at a level below any axis.
double dbfs_or_floor(float amplitude) {
    // The logarithm of 0 is minus infinity; the fixed number keeps that out of the data file.
    return amplitude > 0 ? 20.0 * std::log10(double(amplitude)) : -999.0;
}

// One line per column: time, left level, right level. The script picks them as columns 1, 2 and 3.
void write_level_data(const Picture& picture, const std::string& path) {
    std::ofstream out(path);
    for (size_t column = 0; column < size_t(kColumns); ++column) {
        // Leaving the line out, without a blank one, makes gnuplot join the neighbouring points,
        // so a very short file still gives an unbroken curve.
        if (picture.peak[0][column] < 0) continue;  // no frame fell here
        // The time is the middle of the column: in a render of 12 s column 0 stands at 0.005 s.
        out << picture.seconds * (double(column) + 0.5) / kColumns;
        for (size_t c = 0; c < 2; ++c) out << ' ' << dbfs_or_floor(picture.peak[c][column]);
        out << '\n';
    }
    // One check at the end is enough, as a stream that failed to open or to write stays in the
    // failed state.
    if (!out) throw Failure(Exit::plot, "cannot write " + path);
}

// Rows of frequency, each with every column of time: gnuplot's binary array.
void write_spectrogram_data(const Spectrogram& spectrogram, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::vector<float> row(spectrogram.columns());
    for (size_t r = 0; r < Spectrogram::kRows; ++r) {
        // Time varies fastest within the file, matching the order of the sizes in the script's
        // array=(columns,rows).
        for (size_t c = 0; c < row.size(); ++c) row[c] = spectrogram.db(c, r);
        out.write(reinterpret_cast<const char*>(row.data()),
                  std::streamsize(row.size() * sizeof(float)));
    }
    if (!out) throw Failure(Exit::plot, "cannot write " + path);
}

// The scales reach above full scale as far as the render does, in steps of 6 dB.
double peak_top_db(const Picture& picture) {
    float peak = 0;
    for (const auto& channel : picture.peak)
        peak = std::max(peak, *std::max_element(channel.begin(), channel.end()));
    // A peak of 1.5 is 3.5 dBFS and gives 6; a peak at or under full scale, or silence, gives 0.
    return std::max(0.0, std::ceil(dbfs_or_floor(peak) / 6.0) * 6.0);
}

// Puts the level panel above the spectrogram. It reads the two data files by their fixed names, so
// they must be in the scratch directory by the time gnuplot runs. The level axis ends 6 dB above
// peak_top_db, leaving room over the full-scale line, while the colour scale ends right at it.
void write_script(const Picture& picture, const PictureFormat& format, const std::string& path) {
    const double nyquist = picture.rate / 2.0;
    const double dx = picture.seconds / kColumns;
    const double dy = nyquist / double(Spectrogram::kRows - 1);
    std::ofstream out(path);
    // noenhanced makes gnuplot print the title as it is; otherwise an underscore or caret in a
    // file name would be taken as markup.
    out << picture_header(format) << "set multiplot title ARG1 noenhanced\n"
        << "set xrange [0:" << picture.seconds
        << "]\n"
        // Fixed margins keep the two panels' time axes in line beside the colour scale.
        << "set lmargin at screen 0.08\nset rmargin at screen 0.84\nset grid\n"
        // The level, top 40%.
        << "set size 1,0.4\nset origin 0,0.55\n"
        << "set yrange [" << kSpectrumFloorDb << ":" << peak_top_db(picture) + 6 << "]\n"
        << "set ylabel \"level (dBFS)\"\nset key top right opaque box\n"
        << "set title \"peak level per " << std::setprecision(3) << dx * 1000 << " ms\"\n"
        << "plot \"" << kLevelData
        << "\" using 1:2 with lines lc rgb \"#2050a0\" title \"left\", \"" << kLevelData
        << "\" using 1:3 with lines lc rgb \"#a04020\" title \"right\", 0 with lines dt 2 lc rgb "
           "\"#606060\" title "
           "\"full scale\"\n"
        // The spectrogram, below.
        << "set size 1,0.55\nset origin 0,0\nunset grid\nunset key\n"
        << "set yrange [0:" << nyquist
        << "]\nset ylabel \"frequency (Hz)\"\nset xlabel \"time (s)\"\n"
        << "set title \"spectrogram of (left + right) / 2, " << Spectrogram::kWindow
        << "-sample Hann windows\"\n"
        << "set cbrange [" << kSpectrumFloorDb << ":" << peak_top_db(picture)
        << "]\nset cblabel \"level (dBFS)\"\nset colorbox\n"
        << "set palette defined (0 \"black\", 0.25 \"#300070\", 0.5 \"#b01070\", 0.75 \"#f07010\", "
           "1 \"#ffffa0\")\n"
        << "plot \"" << kSpectrogram << "\" binary array=(" << kColumns << "," << Spectrogram::kRows
        << ") format=\"%float\" dx=" << dx << " dy=" << dy << " origin=(" << dx / 2
        << ",0) with image notitle\n"
        << "unset multiplot\n";
    if (!out) throw Failure(Exit::plot, "cannot write " + path);
}

// Only fills the target; committing it is left to draw.
void copy_into(const std::string& from, AtomicFile& to) {
    std::ifstream in(from, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // A picture file that is missing reads as empty too, so this covers gnuplot ending without
    // having written one.
    if (bytes.empty()) throw Failure(Exit::plot, "gnuplot drew nothing");
    if (write(to.fd(), bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        throw Failure(Exit::plot, to.path() + ": cannot be written");
    }
}

// The lowest level the decay picture shows, in dB.
constexpr double kDecayFloorDb = -100.0;

// The floor is -200 dB, twice as low as the axis reaches, so a very low curve runs out of the
// panel instead of lying along its bottom edge.
double db_or_floor(double db) { return std::max(db, 2 * kDecayFloorDb); }

// Per column and channel: the peak level in dB below the channel's peak, and
// the decay curve at the column's first sample.
void write_decay_data(const ResponseDecay& response, const std::string& path) {
    std::ofstream out(path);
    const size_t frames = response.samples[0].size();
    std::array<float, 2> peak{};
    for (size_t c = 0; c < 2; ++c) {
        // The peaks need a pass of their own, since every level below is given relative to its
        // channel's peak.
        for (float s : response.samples[c]) peak[c] = std::max(peak[c], std::fabs(s));
    }
    for (size_t column = 0; column < size_t(kColumns) && frames > 0; ++column) {
        const size_t from = column * frames / kColumns;
        // With 6000 frames column 1 covers frames 5 to 9. With fewer frames than columns a slice
        // could be empty, so it gets at least one frame and neighbouring columns may repeat it.
        const size_t to = std::max(from + 1, (column + 1) * frames / kColumns);
        if (from >= frames) continue;
        // startFrame is added back, so times count from the start of the render and not of the
        // response.
        out << double(response.startFrame + from) / response.rate;
        for (size_t c = 0; c < 2; ++c) {
            float level = 0;
            for (size_t i = from; i < std::min(to, frames); ++i)
                level = std::max(level, std::fabs(response.samples[c][i]));
            // A silent channel has a peak of 0, and the test keeps it out of the division.
            const double envelopeDb = peak[c] > 0 && level > 0
                                          ? 20.0 * std::log10(double(level) / peak[c])
                                          : 2 * kDecayFloorDb;
            // Two values per channel, giving columns 2 and 3 for the left and 4 and 5 for the
            // right; write_decay_script computes the same numbers.
            out << ' ' << db_or_floor(envelopeDb) << ' '
                << db_or_floor(response.channels[c].curveDb[from]);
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
        // A range without a decay time is still listed, as "n/a".
        if (decay.seconds[r]) {
            title << std::fixed << std::setprecision(3) << *decay.seconds[r] << " s";
        } else {
            title << "n/a";
        }
    }
    return title.str();
}

void write_decay_script(const ResponseDecay& response, const PictureFormat& format,
                        const std::string& path) {
    // The axis runs from the start of the render to the end of the response: startFrame 4800 and
    // 91200 samples at 48000 Hz end at 2 s.
    const double seconds = double(response.startFrame + response.samples[0].size()) / response.rate;
    std::ofstream out(path);
    out << picture_header(format) << "set multiplot layout 2,1 title ARG1 noenhanced\n"
        << "set xrange [0:" << seconds << "]\nset yrange [" << kDecayFloorDb << ":5]\n"
        << "set lmargin 12\nset rmargin 4\nset grid\nset key top right opaque box\n"
        << "set ylabel \"level (dB)\"\n";
    const std::array<const char*, 2> names = {"left", "right"};
    for (size_t c = 0; c < 2; ++c) {
        const ChannelDecay& decay = response.channels[c];
        // Only the lower panel names the time axis, which both share.
        if (c == 1) out << "set xlabel \"time (s)\"\n";
        out << "set title \"" << names[c] << ": " << decay_title(decay) << "\"\n"
            << "plot \"" << kDecayData << "\" using 1:" << 2 + 2 * c
            << " with lines lc rgb \"#a0a0a0\" title \"peak level\", \"" << kDecayData
            << "\" using 1:" << 3 + 2 * c
            << " with lines lw 2 lc rgb \"#2050a0\" title \"decay curve (backward integral)\"";
        // The longest range that could be read, as its line.
        for (size_t r = kDecayRanges.size(); r-- > 0;) {
            if (!decay.fits[r]) continue;
            // The fit counts time from the start of the response, so the script subtracts that
            // start from x, which counts from the start of the render.
            out << ", " << decay.fits[r]->intercept << " + " << decay.fits[r]->slope << " * (x - "
                << double(response.startFrame) / response.rate
                << ") with lines dt 2 lc rgb \"#a04020\" title \"" << kDecayRanges[r].name
                << " fit\"";
            break;
        }
        out << "\n";
    }
    out << "unset multiplot\n";
    if (!out) throw Failure(Exit::plot, "cannot write " + path);
}

// In a scratch directory of its own: `prepare` writes the data and the
// gnuplot script there, gnuplot draws, and the picture becomes `to`.
void draw(const std::function<void(const ScratchDir&, const PictureFormat&)>& prepare,
          const std::string& title, AtomicFile& to) {
    try {
        // Looked up before the scratch directory is made, so an unknown format costs no work.
        const PictureFormat* format = find_picture_format(to.path());
        if (format == nullptr) throw Failure(Exit::plot, to.path() + ": no picture format");
        ScratchDir scratch;
        // The script and its data must exist before gnuplot starts.
        prepare(scratch, *format);
        run_program({"gnuplot", "-c", kScript, title}, scratch.path());
        copy_into(scratch.file(kPicture), to);
        // Last, so that any failure above leaves the target uncommitted.
        to.commit();
    } catch (const Failure& failure) {
        // Whatever exit code the inner failure had, the caller sees Exit::plot. By now the scratch
        // directory is gone, as leaving the try block destroyed it.
        throw Failure(Exit::plot, std::string("plot: ") + failure.what());
    }
}

}  // namespace

// The message lists the accepted extensions from the same table that draw uses, so the two cannot
// disagree.
void check_picture_format(const std::string& path) {
    if (find_picture_format(path) != nullptr) return;
    std::string list;
    for (const PictureFormat& format : kPictureFormats)
        list += std::string(list.empty() ? "." : ", .") + format.extension;
    throw Failure(Exit::usage, path + ": cannot draw a picture of type '" + extension_of(path) +
                                   "'; use " + list);
}

void plot_decay(const ResponseDecay& response, const std::string& title, AtomicFile& to) {
    draw(
        [&](const ScratchDir& scratch, const PictureFormat& format) {
            // The lambda may hold references because draw calls it before returning.
            write_decay_data(response, scratch.file(kDecayData));
            write_decay_script(response, format, scratch.file(kScript));
        },
        title, to);
}

void plot(const std::string& audioPath, const std::string& title, AtomicFile& to) {
    draw(
        [&](const ScratchDir& scratch, const PictureFormat& format) {
            // Reads the audio back from its path, so the file must be complete by then. The three
            // writers below share this one pass over it.
            const Picture picture = picture_of(audioPath);
            write_level_data(picture, scratch.file(kLevelData));
            write_spectrogram_data(picture.spectrogram, scratch.file(kSpectrogram));
            write_script(picture, format, scratch.file(kScript));
        },
        title, to);
}

}  // namespace spindrift::render
