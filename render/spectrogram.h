// Short-time spectra of a signal, for the render plot's spectrogram: levels
// in dBFS (a full-scale sine at 0) over time and frequency.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace spindrift::render {

class Spectrogram {
public:
    static constexpr size_t kWindow = 1024;           // samples per spectrum, Hann
    static constexpr size_t kRows = kWindow / 2 + 1;  // 0 Hz to Nyquist

    // `columns` spectra centred evenly over `frames` samples; feed every
    // sample in order, then finish().
    Spectrogram(int64_t frames, size_t columns);
    void add(float sample);
    void finish();

    size_t columns() const { return columns_; }
    // The level of a row (frequency) in a column (time), in dBFS.
    float db(size_t column, size_t row) const { return db_[row * columns_ + column]; }

private:
    int64_t centre_of(size_t column) const;
    void compute(size_t column);  // from the samples around its centre

    int64_t frames_;
    size_t columns_;
    std::vector<float> db_;       // by row, then column
    std::vector<float> history_;  // the last kWindow samples, a ring
    int64_t seen_ = 0;            // samples added
    size_t next_ = 0;             // the next column to compute
    std::vector<double> window_;
    std::vector<std::complex<double>> buffer_;
};

// In place, radix 2; the size is a power of two.
void fft(std::vector<std::complex<double>>& data);

}  // namespace spindrift::render
