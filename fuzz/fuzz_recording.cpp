// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a file that begins like a recording: the read either fails
// with a reason and leaves the store alone, or succeeds with a recording's
// summary, and the store then holds exactly the certain frames, each one
// heard in the recording and well formed.

#include "decoding/audio/recordingfile.h"
#include "decoding/channeldecoding.h"
#include "decoding/recordingrun.h"

#include <QFile>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

using namespace vornak;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (InitSunAngleTable(), true);
    (void)ready;
    const int fd = memfd_create("recording", 0);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) != ssize_t(size)) {
        ::close(fd);
        return 0;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly)) {
        ::close(fd);
        return 0;
    }

    FrameStore store;
    QString reason;
    const std::optional<RunSummary> summary = DecodeRecordingFile(file, store, &reason, {});
    if (!summary) {
        if (reason.isEmpty() || store.FrameCount() != 0)
            std::abort();
    } else {
        if (!summary->recording || summary->frames != store.FrameCount())
            std::abort();
        for (int n = 1; n <= store.FrameCount(); ++n) {
            const FrameRecord &record = store.Frames(n);
            if (!record.FromRecording || !record.Certain || record.FrameText.size() != 73)
                std::abort();
        }
        for (const RecordedFrame &frame : summary->recording->uncertain) {
            if (frame.certain || !frame.text.contains(u'?'))
                std::abort();
        }
    }
    file.close();
    ::close(fd);
    return 0;
}
