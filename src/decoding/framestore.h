// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "channeltable.h"

#include <QString>

#include <array>

namespace vornak {

struct FrameRecord {
    std::array<double, ChannelCount> Values{};
    QString FrameText;
    // Set for a frame that a scan found inside a longer line, so the window
    // can say where it stood.
    bool FoundByScan = false;
    qint64 SourceLine = 0;
    QString SourceText;
    // Set for a frame heard in a recording: where, and how sure the decoder was.
    bool FromRecording = false;
    double SourceSeconds = 0;
    double Confidence = 0;
    bool Certain = true;
};

// The frames of the latest decode run are slots 1 to FrameCount(). Slots above
// it keep what an earlier run left there; nothing ever clears the store.
class FrameStore
{
public:
    static constexpr int Capacity = 200;

    qint16 FrameCount() const { return m_frameCount; }

    // n is a slot number, 1 to Capacity.
    const FrameRecord &Frames(int n) const { return m_slots[slotIndex(n)]; }

private:
    friend class DecodeRun; // the one writer

    static int slotIndex(int n)
    {
        Q_ASSERT(n >= 1 && n <= Capacity);
        return qBound(1, n, Capacity) - 1;
    }

    std::array<FrameRecord, Capacity> m_slots;
    qint16 m_frameCount = 0;
};

} // namespace vornak
