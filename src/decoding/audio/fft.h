// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <complex>
#include <memory>
#include <vector>

struct fftwf_plan_s;

namespace vornak::dsp {

// Transforms of one size through FFTW. The decoder runs thousands of
// transforms of the same length over a recording, so a size's plans are made
// once and shared by every Fft of that size; each Fft has buffers of its own,
// so Ffts on different threads never write to the same memory.
class Fft
{
public:
    explicit Fft(int size); // any size from 1; powers of two are the fastest
    Fft(const Fft &other);
    Fft &operator=(const Fft &other);
    Fft(Fft &&) noexcept = default;
    Fft &operator=(Fft &&) noexcept = default;
    ~Fft();

    int size() const { return m_size; }

    // The complex transform of data, in place; data holds size() values.
    void forward(std::vector<std::complex<float>> &data);

    // Every signal the decoder transforms is real: half the work of a
    // complex transform. Fill input() with size() samples, then
    // forwardReal() gives bins 0 to size() / 2; the bins above mirror them,
    // conjugated. The bins stay valid until the next transform.
    float *input() { return m_real.get(); }
    const std::complex<float> *forwardReal();

private:
    struct FreeBuffer {
        void operator()(void *p) const;
    };

    int m_size;
    // Both owned by the shared cache of plans.
    fftwf_plan_s *m_complexPlan = nullptr; // until the first complex transform
    fftwf_plan_s *m_realPlan = nullptr;
    // Aligned as FFTW's SIMD code wants it: a plan may only run on buffers
    // aligned as those it was made for.
    std::unique_ptr<float, FreeBuffer> m_real;
    std::unique_ptr<std::complex<float>, FreeBuffer> m_bins; // size() values: room for the complex transform
};

int nextPowerOfTwo(long long n);

} // namespace vornak::dsp
