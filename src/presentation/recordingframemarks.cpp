// SPDX-License-Identifier: GPL-3.0-or-later
#include "presentation/recordingframemarks.h"

#include "decoding/audio/morsecode.h"

#include <algorithm>

namespace vornak {

namespace {

// PARIS, the word speeds are measured by, is 50 units long.
constexpr double UnitsPerWord = 50;

// The mean keyed length, in units, of the hex digits is the length given to a character that
// codeOf has no code for.
double averageDigitUnits()
{
    int units = 0;
    for (const char digit : morse::HexDigits)
        units += morse::lengthUnits(morse::codeOf(QLatin1Char(digit)));
    return double(units) / double(morse::HexDigits.size());
}

} // namespace

double KeyedSeconds(QStringView text, double wpm)
{
    if (wpm <= 0)
        return 0;
    double units = 0;
    bool inWord = false;
    // A blank adds one word gap only after a character, so a leading blank or a run of blanks adds
    // at most one; characters within a word are parted by character gaps.
    for (const QChar c : text) {
        if (c == u' ') {
            units += inWord ? morse::WordGapUnits : 0;
            inWord = false;
            continue;
        }
        units += inWord ? morse::CharGapUnits : 0;
        const std::string_view code = morse::codeOf(c);
        units += code.empty() ? averageDigitUnits() : morse::lengthUnits(code);
        inWord = true;
    }
    if (!inWord && units > 0)
        units -= morse::WordGapUnits; // a trailing blank keys nothing
    // A unit lasts 60 / (50 × wpm) seconds: at 20 wpm that is 0.06 s, so 100 units take 6 s.
    return units * 60.0 / (UnitsPerWord * wpm);
}

QList<RecordingFrameMark> RecordingFrameMarks(const FrameStore &store, const RecordingSummary &recording)
{
    QList<RecordingFrameMark> marks;
    for (int n = 1; n <= store.FrameCount(); ++n) {
        const FrameRecord &frame = store.Frames(n);
        if (!frame.FromRecording)
            continue;
        const double to = frame.SourceSeconds + KeyedSeconds(frame.FrameText, recording.wpm);
        marks.append({frame.SourceSeconds, to, frame.Certain, n, frame.FrameText});
    }
    // Uncertain frames are added only when the run did not take them, with slot 0 and certain
    // false; stable_sort keeps store frames ahead of them at an equal start.
    if (!recording.uncertainTaken) {
        for (const RecordedFrame &frame : recording.uncertain) {
            const double to = frame.seconds + KeyedSeconds(frame.text, recording.wpm);
            marks.append({frame.seconds, to, false, 0, frame.text});
        }
    }
    std::stable_sort(marks.begin(), marks.end(),
                     [](const RecordingFrameMark &a, const RecordingFrameMark &b) {
                         return a.fromSeconds < b.fromSeconds;
                     });
    return marks;
}

} // namespace vornak
