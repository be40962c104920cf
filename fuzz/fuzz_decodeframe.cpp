// SPDX-License-Identifier: GPL-3.0-or-later
// Any frame line decodes to 35 finite values within each channel's range.

#include "decoding/channeldecoding.h"
#include "decoding/lineformat.h"

#include <cmath>
#include <cstdlib>

using namespace vornak;

namespace {

struct Range {
    double low;
    double high;
};

// The ranges the channel table states, written out independently of the rules.
constexpr Range Analog[16] = {
        {0, 16383},
        {0, 255},
        {0, 143.5},
        {0, 124999.98},
        {0, 124999.98},
        {-2500.02, 0},
        {-2000, 2998},
        {0, 27.44055},
        {0, 12.28335},
        {0, 25.0002},
        {-98.0863, 1559.3372},
        {-17.152625, 81.883},
        {-17.152625, 81.883},
        {-17.152625, 81.883},
        {-17.152625, 81.883},
        {-17.152625, 81.883},
};

bool near(double a, double b)
{
    return std::abs(a - b) < 1e-9 * std::max(1.0, std::abs(b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (InitSunAngleTable(), true);
    (void)ready;

    // 46 characters of any kind after HIHI, as any frame line has.
    QString line = QStringLiteral("HIHI");
    for (size_t i = 0; i < 46; ++i)
        line += QChar(i < size ? char16_t(data[i]) : u'0');
    if (size > 46 && data[46] & 1) {
        // Now and then characters beyond Latin-1, from the rest of the input.
        for (size_t i = 47; i + 1 < size && i - 47 < 46; i += 2)
            line[4 + qsizetype(i - 47)] = QChar(char16_t(data[i] | data[i + 1] << 8));
    }

    FrameRecord record;
    DecodeFrame(line, record);
    if (record.FrameText.size() != 73 || !record.FrameText.startsWith(u"HIHI "))
        std::abort();

    const auto &rows = ChannelRows();
    for (int k = 0; k < ChannelCount; ++k) {
        const double v = record.Values[k];
        if (!std::isfinite(v))
            std::abort();
        if (k < FirstAnalogChannel) {
            if (v != 0 && v != rows[k].mask)
                std::abort();
            continue;
        }
        const Range range = Analog[k - FirstAnalogChannel];
        if ((v < range.low && !near(v, range.low)) || (v > range.high && !near(v, range.high)))
            std::abort();
        if (k == 21 && v != 0 && v < 17.5)
            std::abort();
        if (k <= 20 && v != std::floor(v))
            std::abort();
    }
    return 0;
}
