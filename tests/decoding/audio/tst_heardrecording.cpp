// SPDX-License-Identifier: GPL-3.0-or-later
// HeardAudioRecorder: what a listening run hears comes back from its file
// as it went in, at its rate, under the run's start time.

#include "decoding/audio/heardrecording.h"

#include "beacongen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// The run's start time, in UTC; every recording here is named from it, so each row of roundTrip
// expects the name listen-20261214T004012Z, and neverOverwrites opens two recorders under the same
// name.
const QDateTime Start(QDate(2026, 12, 14), QTime(0, 40, 12), Qt::UTC);

// A tone with a pause, in two blocks, as a run writes what each wait brought.
std::vector<float> toneOf(double rate)
{
    // A quarter of a second at the given rate: at 8000 Hz that is 2000 samples, the first 1000 a
    // 700 Hz sine at half of full scale and the other 1000 silent.
    std::vector<float> samples(size_t(rate / 4));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = i < samples.size() / 2 ? float(0.5 * std::sin(2 * M_PI * 700 * double(i) / rate)) : 0.0f;
    return samples;
}

} // namespace

class TestHeardRecording : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void outOfRange();
    void neverOverwrites();
    void folderCannotBeMade();
};

void TestHeardRecording::roundTrip_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("name");
    QTest::newRow("8 kHz") << 8000.0 << u"listen-20261214T004012Z.flac"_s;
    QTest::newRow("48 kHz") << 48000.0 << u"listen-20261214T004012Z.flac"_s;
    // The rate read back is compared with std::round of the rate given, so this row expects 44100.
    QTest::newRow("a fraction of a hertz, rounded") << 44099.6 << u"listen-20261214T004012Z.flac"_s;
    QTest::newRow("above FLAC's highest rate: WAV") << 700000.0 << u"listen-20261214T004012Z.wav"_s;
}

void TestHeardRecording::roundTrip()
{
    QFETCH(double, rate);
    QFETCH(QString, name);
    QTemporaryDir dir;
    // The nested folder does not exist yet, so open has to make it before it can place the file
    // inside.
    const QString folder = dir.filePath(u"vornak-decoder/recordings"_s);
    const std::vector<float> tone = toneOf(rate);
    HeardAudioRecorder recorder;
    QString why;
    QVERIFY2(recorder.open(folder, Start, rate, &why), qPrintable(why));
    QCOMPARE(recorder.path(), QDir(folder).filePath(name));
    // Splitting at a third rather than a half puts the block boundary inside the tone: at 8000 Hz,
    // 2000 samples split at 666, well before the tone ends at 1000, so a join that drops or
    // repeats samples shows in the comparison.
    const size_t half = tone.size() / 3;
    QVERIFY(recorder.write(tone.data(), (long long)half, &why));
    QVERIFY(recorder.write(tone.data() + half, (long long)(tone.size() - half), &why));
    recorder.close();

    std::vector<float> back;
    double backRate = 0;
    std::string error;
    QVERIFY2(gen::ReadRecording(recorder.path().toStdString(), back, backRate, &error), error.c_str());
    QCOMPARE(backRate, std::round(rate));
    // The sample count must come back exactly; each sample may then differ by at most 1/32768 of
    // full scale.
    QCOMPARE(back.size(), tone.size());
    for (size_t i = 0; i < tone.size(); ++i)
        QVERIFY2(std::abs(back[i] - tone[i]) <= 1.0f / 32768, qPrintable(QString::number(i)));
}

// A sample beyond full scale is held at it, never wrapped round to the
// other sign; a NaN is silence.
void TestHeardRecording::outOfRange()
{
    QTemporaryDir dir;
    HeardAudioRecorder recorder;
    QString why;
    QVERIFY2(recorder.open(dir.path(), Start, 8000, &why), qPrintable(why));
    const std::vector<float> samples{1.5f, -1.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f};
    QVERIFY(recorder.write(samples.data(), (long long)samples.size(), &why));
    recorder.close();
    std::vector<float> back;
    double rate = 0;
    std::string error;
    QVERIFY2(gen::ReadRecording(recorder.path().toStdString(), back, rate, &error), error.c_str());
    QCOMPARE(back.size(), samples.size());
    // Clipping shows as a value at full scale with the same sign; a wrap would come back with the
    // opposite sign.
    QVERIFY(back[0] > 0.999f);
    QVERIFY(back[1] < -0.999f);
    QCOMPARE(back[2], 0.0f);
    QVERIFY(std::abs(back[3] - 0.25f) <= 1.0f / 32768);
}

// Two runs started in the same second: the second finds the name taken and
// leaves the first one's recording as it was.
void TestHeardRecording::neverOverwrites()
{
    QTemporaryDir dir;
    HeardAudioRecorder first;
    QString why;
    QVERIFY2(first.open(dir.path(), Start, 8000, &why), qPrintable(why));
    const std::vector<float> tone = toneOf(8000);
    QVERIFY(first.write(tone.data(), (long long)tone.size(), &why));
    first.close();
    // A read failure gives an empty array, so the check below also fails if the first recording
    // was never written.
    const QByteArray kept = [&] {
        QFile file(first.path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QVERIFY(!kept.isEmpty());

    HeardAudioRecorder second;
    why.clear();
    // The same folder and start time give the same name, so open must refuse and name the file
    // that is already there.
    QVERIFY(!second.open(dir.path(), Start, 8000, &why));
    QVERIFY2(why.contains(first.path()), qPrintable(why));
    QVERIFY(!second.isOpen());
    QFile file(first.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), kept);
}

void TestHeardRecording::folderCannotBeMade()
{
    QTemporaryDir dir;
    // A plain file sits where a folder would have to be made, so a folder under it cannot be
    // created.
    const QString blocker = dir.filePath(u"file"_s);
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    HeardAudioRecorder recorder;
    QString why;
    QVERIFY(!recorder.open(blocker + u"/recordings"_s, Start, 8000, &why));
    QVERIFY2(why.contains(blocker), qPrintable(why));
    // After a failed open, write must fail too rather than write anywhere.
    QVERIFY(!recorder.write(toneOf(8000).data(), 10, &why));
}

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestHeardRecording)
#include "tst_heardrecording.moc"
