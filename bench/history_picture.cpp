// SPDX-License-Identifier: GPL-3.0-or-later
// The README's picture of the history window: twenty made-up passes over ten
// days, the battery voltage falling within each pass and the cell temperature
// on the second axis, drawn offscreen.
//
//   history_picture OUT.png

#include "decoding/channeldecoding.h"
#include "decoding/channeltable.h"
#include "presentation/archivestore.h"
#include "shell/historywindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>

using namespace vornak;

namespace {

// Copies one fixed 46-digit frame and overwrites two bytes in it, numbered from 1. Byte n takes
// digits 2(n−1) and 2(n−1)+1, so byte 15 is digits 28 and 29. Each value is written as two
// upper-case hex digits, zero-padded, so 5 becomes "05".
QString frameDigits(int batteryByte, int cellTempByte)
{
    QString digits = QStringLiteral("0D5A8C21004C20885E7F02C47490665D7A6B83817C7E66");
    auto put = [&digits](int byte, int value) {
        digits.replace(2 * (byte - 1), 2, QStringLiteral("%1").arg(value, 2, 16, QChar(u'0')).toUpper());
    };
    put(15, batteryByte);
    put(23, cellTempByte);
    return digits;
}

QList<ArchiveFrame> pass(int number)
{
    // Passes start 43,200 s (12 hours) apart, so twenty passes cover ten days.
    const QDateTime start
            = QDateTime(QDate(2026, 3, 1), QTime(9, 40), Qt::UTC).addSecs(qint64(number) * 43200);
    // One full sine period over twenty passes shifts each pass's level up or down.
    const double season = std::sin(number / 20.0 * 2 * std::numbers::pi);
    QList<ArchiveFrame> frames;
    for (int n = 0; n < 40; ++n) {
        ArchiveFrame frame;
        // In pass 0 frame 0 gives 118, and frame 39 gives lround(118 − 4.68 + 0), which is 113.
        // This gives a fall within each pass, with a small sawtooth from n % 3.
        const int battery = int(std::lround(118 + 4 * season - n * 0.12 + (n % 3)));
        const int cell = int(std::lround(140 + 12 * season + n * 0.3));
        frame.frame = frameDigits(battery, cell);
        frame.time.utc = start.addSecs(n * 15);
        frame.time.source = TimeSource::Name;
        // The place in milliseconds matches the 15 s step added to the UTC time.
        frame.time.place = n * 15000;
        frame.source = QStringLiteral("/home/observer/satnogs/satnogs_%1_%2.ogg")
                               .arg(9100000 + number)
                               .arg(start.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")));
        frame.kind = SourceKind::Recording;
        frame.confidence = 4.0;
        frames << frame;
    }
    return frames;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // A missing output path returns 2, apart from the 1 that marks a failed add or a failed save.
    if (argc < 2)
        return 2;
    InitChannelTable();
    InitSunAngleTable();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("archive.sqlite"));
    {
        ArchiveStore store(path);
        for (int n = 0; n < 20; ++n) {
            if (!store.add(pass(n)))
                return 1;
        }
    }
    HistoryWindow window(path, NumberFormat(), nullptr, nullptr);
    window.show();
    window.reload();
    auto *second = window.findChild<QComboBox *>(QStringLiteral("historySecondChannel"));
    // Picks the second-axis entry whose item data is 34.
    second->setCurrentIndex(second->findData(34));
    window.findChild<QSpinBox *>(QStringLiteral("historyAverage"))->setValue(10);
    QCoreApplication::processEvents();
    // The whole window, its controls with the chart.
    return window.grab().save(QString::fromLocal8Bit(argv[1]), "png") ? 0 : 1;
}
