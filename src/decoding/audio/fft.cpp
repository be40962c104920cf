// SPDX-License-Identifier: GPL-3.0-or-later
#include "fft.h"

#include <fftw3.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace vornak::dsp {

namespace {

// FFTW_ESTIMATE chooses a plan by rule, never by timing it on this machine,
// so the same recording gives the same bits, and so the same frames, on
// every run. FFTW_MEASURE's timing of each new size cost a decode far more
// than its plans saved (see docs/performance.md).
constexpr unsigned PlanFlags = FFTW_ESTIMATE;

float *allocateReal(int size)
{
    return fftwf_alloc_real(size_t(size));
}

std::complex<float> *allocateComplex(int size)
{
    // std::complex<float> and fftwf_complex have the same layout, as the
    // C++ standard fixes it for complex numbers.
    return reinterpret_cast<std::complex<float> *>(fftwf_alloc_complex(size_t(size)));
}

fftwf_complex *asFftw(std::complex<float> *p)
{
    return reinterpret_cast<fftwf_complex *>(p);
}

// The plans of every size asked for. FFTW's planner is not thread-safe, so
// plans are made under a lock; running a plan on buffers of one's own is.
class PlanCache
{
public:
    // Never destroyed: a decode still running on another thread as the
    // program ends keeps its plans to the last. The cache stays reachable,
    // so a leak checker does not count it.
    static PlanCache &instance()
    {
        static PlanCache *const cache = new PlanCache;
        return *cache;
    }

    PlanCache(const PlanCache &) = delete;
    PlanCache &operator=(const PlanCache &) = delete;

    fftwf_plan complexPlan(int size) { return planFor(size, false); }
    fftwf_plan realPlan(int size) { return planFor(size, true); }

private:
    PlanCache() = default;

    fftwf_plan planFor(int size, bool real)
    {
        const std::lock_guard lock(m_mutex);
        fftwf_plan &plan = m_plans[{size, real}];
        if (!plan)
            plan = real ? makeRealPlan(size) : makeComplexPlan(size);
        return plan;
    }

    // Made on buffers of their own, which the plans never touch again: every
    // transform runs on its Fft's buffers, aligned alike by fftwf_malloc.
    static fftwf_plan makeComplexPlan(int size)
    {
        std::complex<float> *data = allocateComplex(size);
        const fftwf_plan plan = fftwf_plan_dft_1d(size, asFftw(data), asFftw(data), FFTW_FORWARD, PlanFlags);
        fftwf_free(data);
        return plan;
    }

    static fftwf_plan makeRealPlan(int size)
    {
        float *in = allocateReal(size);
        std::complex<float> *out = allocateComplex(size / 2 + 1);
        const fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, in, asFftw(out), PlanFlags);
        fftwf_free(out);
        fftwf_free(in);
        return plan;
    }

    std::mutex m_mutex;
    std::map<std::pair<int, bool>, fftwf_plan> m_plans;
};

} // namespace

void Fft::FreeBuffer::operator()(void *p) const
{
    fftwf_free(p);
}

Fft::Fft(int size)
    : m_size(size)
    , m_realPlan(PlanCache::instance().realPlan(size))
    , m_real(allocateReal(size))
    , m_bins(allocateComplex(size))
{
    std::fill_n(m_real.get(), size, 0.0f);
    std::fill_n(m_bins.get(), size, std::complex<float>());
}

Fft::Fft(const Fft &other)
    : Fft(other.m_size)
{
    std::copy_n(other.m_real.get(), m_size, m_real.get());
    std::copy_n(other.m_bins.get(), m_size, m_bins.get());
}

Fft &Fft::operator=(const Fft &other)
{
    if (this != &other)
        *this = Fft(other);
    return *this;
}

Fft::~Fft() = default;

void Fft::forward(std::vector<std::complex<float>> &data)
{
    // Made when first needed: the decoder's own transforms are all real.
    if (!m_complexPlan)
        m_complexPlan = PlanCache::instance().complexPlan(m_size);
    std::copy_n(data.begin(), m_size, m_bins.get());
    fftwf_execute_dft(m_complexPlan, asFftw(m_bins.get()), asFftw(m_bins.get()));
    std::copy_n(m_bins.get(), m_size, data.begin());
}

const std::complex<float> *Fft::forwardReal()
{
    fftwf_execute_dft_r2c(m_realPlan, m_real.get(), asFftw(m_bins.get()));
    return m_bins.get();
}

int nextPowerOfTwo(long long n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

} // namespace vornak::dsp
