#include "spectrogram.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace spindrift::render {

namespace {

// Below this a level is shown as this: silence has no finite level.
constexpr float kFloorDb = -200.0f;

}  // namespace

void fft(std::vector<std::complex<double>>& data) {
    const size_t n = data.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi / double(length));
        for (size_t start = 0; start < n; start += length) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < length / 2; ++k, w *= step) {
                const std::complex<double> odd = w * data[start + k + length / 2];
                data[start + k + length / 2] = data[start + k] - odd;
                data[start + k] += odd;
            }
        }
    }
}

Spectrogram::Spectrogram(int64_t frames, size_t columns)
    : frames_(frames),
      columns_(columns),
      db_(kRows * columns, kFloorDb),
      history_(kWindow, 0.0f),
      window_(kWindow),
      buffer_(kWindow) {
    for (size_t i = 0; i < kWindow; ++i)
        window_[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / kWindow);
}

int64_t Spectrogram::centre_of(size_t column) const {
    return int64_t((2 * column + 1) * uint64_t(frames_) / (2 * columns_));
}

void Spectrogram::add(float sample) {
    history_[size_t(seen_ % int64_t(kWindow))] = sample;
    ++seen_;
    // A column is computed once the last sample of its window has come.
    while (next_ < columns_ && centre_of(next_) + int64_t(kWindow / 2) <= seen_) compute(next_++);
}

void Spectrogram::finish() {
    while (next_ < columns_) compute(next_++);
}

void Spectrogram::compute(size_t column) {
    // The window's samples: those before the start and past what has been
    // seen (the end of the signal) are silence.
    const int64_t first = centre_of(column) - int64_t(kWindow / 2);
    for (size_t i = 0; i < kWindow; ++i) {
        const int64_t at = first + int64_t(i);
        const bool held = at >= 0 && at < seen_ && at >= seen_ - int64_t(kWindow);
        buffer_[i] = held ? double(history_[size_t(at % int64_t(kWindow))]) * window_[i] : 0.0;
    }
    fft(buffer_);
    // A full-scale sine peaks at half the window's sum in its bin.
    const double fullScale = double(kWindow) / 4;
    for (size_t row = 0; row < kRows; ++row) {
        const double level = std::abs(buffer_[row]) / fullScale;
        db_[row * columns_ + column] =
            level > 0 ? std::max(kFloorDb, float(20 * std::log10(level))) : kFloorDb;
    }
}

}  // namespace spindrift::render
