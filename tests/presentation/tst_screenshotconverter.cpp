// SPDX-License-Identifier: GPL-3.0-or-later
#include "../shell/fakeplatform.h"

#include "presentation/screenshot.h"
#include "presentation/screenshotconverter.h"
#include "shell/form1.h"
#include "testsupport.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

const QString Data = QStringLiteral(VORNAK_TEST_DATA);

// Every pixel tells where it was: red and green the low bits of x and y,
// blue their high bits.
QImage placeCoded(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x & 255, y & 255, (x >> 8) | ((y >> 8) << 4)));
    return image;
}

QPoint placeOf(QRgb pixel)
{
    return QPoint(qRed(pixel) | ((qBlue(pixel) & 15) << 8), qGreen(pixel) | ((qBlue(pixel) >> 4) << 8));
}

int distance(QRgb a, QRgb b)
{
    return std::max(
            {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

} // namespace

class TestScreenshotConverter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readsTheWindowsCommandLine();
    void refusesWhatItCannotDo_data();
    void refusesWhatItCannotDo();
    void outputName_data();
    void outputName();
    void cropClippedToTheBitmap_data();
    void cropClippedToTheBitmap();
    void fewColoursKeptExactly();
    void manyColoursReducedTo256();
    void nothingMergedIntoTheBackground_data();
    void nothingMergedIntoTheBackground();
    void convertsAndDeletesTheBitmap();
    void unreadableBitmap();
    void pngThatCannotBeWrittenKeepsTheBitmap();
    void realConverterOnPathIsStarted();
    void windowScreenshotWithoutConverter();
    void backgroundClearedOnlyFromTheEdge_data();
    void backgroundClearedOnlyFromTheEdge();
    void windowChartKeepsItsGridLines();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_path;
};

void TestScreenshotConverter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = qgetenv("PATH");
    // A PATH without any converter on it.
    QDir().mkpath(m_dir->filePath(u"empty"_s));
    qputenv("PATH", m_dir->filePath(u"empty"_s).toUtf8());
}

void TestScreenshotConverter::cleanup()
{
    qputenv("PATH", m_path);
}

// The job the window gives the converter, as the outside program reads
// it: each value of the Windows command line in its field.
void TestScreenshotConverter::readsTheWindowsCommandLine()
{
    const ConverterJob job = ScreenshotConverterJob(u"/s/vornak_pass.bmp"_s);
    QCOMPARE(job.format, u"png"_s);
    QCOMPARE(job.transparent, std::optional<QRgb>(qRgb(240, 240, 240)));
    QCOMPARE(job.colours, 256);
    QCOMPARE(job.crop, std::optional<QRect>(QRect(1, 181, 764, 794)));
    QVERIFY(job.deleteSource);
    QCOMPARE(job.files, QStringList({u"/s/vornak_pass.bmp"_s}));
    // Options left out of a job are left off its command line.
    ConverterJob plain;
    plain.format = u"png"_s;
    plain.files = {u"a b.bmp"_s};
    QCOMPARE(ConverterArguments(plain), QStringList({u"-out"_s, u"png"_s, u"-quiet"_s, u"a b.bmp"_s}));
}

void TestScreenshotConverter::refusesWhatItCannotDo_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("colours");
    QTest::addColumn<QString>("reason");
    QTest::newRow("other format") << u"gif"_s << 256 << u"gif"_s;
    QTest::newRow("no format") << QString() << 256 << u"format"_s;
    QTest::newRow("257 colours") << u"png"_s << 257 << u"257"_s;
    QTest::newRow("one colour") << u"png"_s << 1 << u"1 colours"_s;
}

// Refused before any file is touched.
void TestScreenshotConverter::refusesWhatItCannotDo()
{
    QFETCH(QString, format);
    QFETCH(int, colours);
    QFETCH(QString, reason);
    const QString bitmap = m_dir->filePath(u"vornak_pass.bmp"_s);
    QVERIFY(placeCoded(QSize(768, 798)).save(bitmap, "BMP"));
    ConverterJob job = ScreenshotConverterJob(bitmap);
    job.format = format;
    job.colours = colours;
    QString error;
    QVERIFY(!RunBuiltInConverter(job, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(QFile::exists(bitmap));
}

void TestScreenshotConverter::outputName_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::newRow("bmp") << u"/s/vornak_pass.bmp"_s << u"/s/vornak_pass.png"_s;
    QTest::newRow("typed text") << u"/s/vornak_temp.txt"_s << u"/s/vornak_temp.png"_s;
    QTest::newRow("upper case LOG") << u"/s/vornak_PASS.LOG"_s << u"/s/vornak_PASS.png"_s;
    QTest::newRow("catalog") << u"/s/vornak_catabmp.bmp"_s << u"/s/vornak_catabmp.png"_s;
    QTest::newRow("two dots") << u"/s/vornak_a.b.bmp"_s << u"/s/vornak_a.b.png"_s;
    QTest::newRow("no dot") << u"/s/vornak_pass"_s << u"/s/vornak_pass.png"_s;
    QTest::newRow("dot in the folder only") << u"/s.d/vornak_pass"_s << u"/s.d/vornak_pass.png"_s;
    QTest::newRow("blanks") << u"/my shots/vornak_pass 1.bmp"_s << u"/my shots/vornak_pass 1.png"_s;
}

void TestScreenshotConverter::outputName()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QCOMPARE(ConverterOutputPath(input, u"png"_s), output);
}

void TestScreenshotConverter::cropClippedToTheBitmap_data()
{
    QTest::addColumn<QSize>("bitmap");
    QTest::addColumn<QRect>("kept");
    QTest::newRow("the window's client area") << QSize(768, 798) << QRect(1, 181, 764, 617);
    QTest::newRow("a bitmap as large as the crop") << QSize(765, 975) << QRect(1, 181, 764, 794);
    QTest::newRow("narrower and shorter") << QSize(700, 300) << QRect(1, 181, 699, 119);
    QTest::newRow("nothing below line 181") << QSize(768, 181) << QRect();
}

void TestScreenshotConverter::cropClippedToTheBitmap()
{
    QFETCH(QSize, bitmap);
    QFETCH(QRect, kept);
    const QImage cropped = CropToImage(placeCoded(bitmap), QRect(1, 181, 764, 794));
    if (kept.isNull()) {
        QVERIFY(cropped.isNull());
        return;
    }
    QCOMPARE(cropped.size(), kept.size());
    for (const QPoint &p : {QPoint(0, 0), QPoint(kept.width() - 1, kept.height() - 1), QPoint(17, 23)})
        QCOMPARE(placeOf(cropped.pixel(p)), kept.topLeft() + p);
}

void TestScreenshotConverter::fewColoursKeptExactly()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(qRgb(240, 240, 240));
    for (int x = 0; x < 40; ++x) {
        image.setPixel(x, 3, qRgb(255, 255, 192));
        image.setPixel(x, 4, qRgb(241, 241, 241)); // nearly the background
        image.setPixel(x, 5, qRgb(x, 0, 64));
    }
    const QImage reduced = ReduceColours(image, 256, qRgb(240, 240, 240));
    QCOMPARE(reduced.format(), QImage::Format_Indexed8);
    QCOMPARE(reduced.colorCount(), 40 + 3);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const QRgb was = image.pixel(x, y);
            const QRgb now = reduced.pixel(x, y);
            QCOMPARE(now | 0xff000000u, was);
            QCOMPARE(qAlpha(now), was == qRgb(240, 240, 240) ? 0 : 255);
        }
    }
}

void TestScreenshotConverter::manyColoursReducedTo256()
{
    // 4096 colours and the background.
    QImage image(128, 160, QImage::Format_RGB32);
    image.fill(qRgb(240, 240, 240));
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            image.setPixel(x, y, qRgb((x % 16) * 17, (y % 16) * 17, ((x / 16) + (y / 16) * 8) * 4));
    const QImage reduced = ReduceColours(image, 256, qRgb(240, 240, 240));
    QVERIFY(reduced.colorCount() <= 256);
    qint64 totalError = 0;
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 128; ++x) {
            const QRgb was = image.pixel(x, y);
            const QRgb now = reduced.pixel(x, y);
            if (y >= 128) {
                QCOMPARE(now, qRgba(240, 240, 240, 0));
                continue;
            }
            QCOMPARE(qAlpha(now), 255);
            QVERIFY2(distance(was, now) <= 48, qPrintable(u"(%1, %2)"_s.arg(x).arg(y)));
            totalError += distance(was, now);
        }
    }
    // Close on the whole, not only within the bound: 16384 evenly spread
    // colours in 255 entries leave each entry a cube about 42 wide, so a
    // mean of about 16 is as good as it gets.
    QVERIFY(totalError / (128 * 128) <= 20);
}

void TestScreenshotConverter::nothingMergedIntoTheBackground_data()
{
    QTest::addColumn<QList<QRgb>>("near"); // the colours beside the background, a pixel each
    QTest::addColumn<int>("colours");
    QTest::addColumn<bool>("others"); // 4096 other colours besides
    QTest::newRow("the chart's grid, 241") << QList<QRgb>{qRgb(241, 241, 241)} << 256 << true;
    QTest::newRow("239 and 241 around it")
            << QList<QRgb>{qRgb(239, 239, 239), qRgb(241, 241, 241)} << 256 << true;
    QTest::newRow("a tint either side")
            << QList<QRgb>{qRgb(240, 240, 241), qRgb(240, 241, 240), qRgb(241, 240, 239), qRgb(239, 240, 241)}
            << 256 << true;
    // Two entries besides the see-through one: black, and one for both
    // greys, whose mean is 240.
    QTest::newRow("239 and 241 in one entry")
            << QList<QRgb>{qRgb(239, 239, 239), qRgb(241, 241, 241), qRgb(0, 0, 0), qRgb(0, 0, 0)} << 3
            << false;
    // Antialiased lines and text over the background: a cube of colours all
    // round it, more than the palette holds, whose means meet at 240.
    QList<QRgb> cloud;
    for (int r = 236; r <= 244; ++r)
        for (int g = 236; g <= 244; ++g)
            for (int b = 236; b <= 244; ++b)
                if (qRgb(r, g, b) != qRgb(240, 240, 240))
                    cloud << qRgb(r, g, b);
    QTest::newRow("a cloud of greys around it") << cloud << 256 << true;
}

// Only the background itself becomes see-through; a colour next to it must
// neither take its entry nor become an opaque copy of it, which a page of
// the background's colour would then hide.
void TestScreenshotConverter::nothingMergedIntoTheBackground()
{
    QFETCH(QList<QRgb>, near);
    QFETCH(int, colours);
    QFETCH(bool, others);
    QImage image(128, 160, QImage::Format_RGB32);
    image.fill(qRgb(240, 240, 240));
    for (int y = 0; y < 128 && others; ++y)
        for (int x = 0; x < 128; ++x)
            image.setPixel(x, y, qRgb((x % 16) * 17, (y % 16) * 17, ((x / 16) + (y / 16) * 8) * 4));
    // Each colour on a pixel of its own below the others, the background between.
    for (qsizetype i = 0; i < near.size(); ++i)
        image.setPixel(int(2 * i) % 128, 129 + 2 * (int(2 * i) / 128), near[i]);

    const QString bitmap = m_dir->filePath(u"shot.bmp"_s);
    QVERIFY(image.save(bitmap, "BMP"));
    QString error;
    ConverterJob job;
    job.format = u"png"_s;
    job.colours = colours;
    job.transparent = qRgb(240, 240, 240);
    job.files = {bitmap};
    QVERIFY2(RunBuiltInConverter(job, &error), qPrintable(error));
    const QImage png(m_dir->filePath(u"shot.png"_s), "PNG");
    QCOMPARE(png.size(), image.size());
    const QRgb background = qRgb(240, 240, 240);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb was = image.pixel(x, y);
            const QRgb now = png.pixel(x, y);
            if (was == background) {
                QCOMPARE(qAlpha(now), 0);
                continue;
            }
            QVERIFY2(qAlpha(now) == 255 && (now | 0xff000000u) != background,
                     qPrintable(u"(%1, %2) was %3, is %4"_s.arg(x).arg(y).arg(was, 8, 16).arg(now, 8, 16)));
        }
    }
}

void TestScreenshotConverter::convertsAndDeletesTheBitmap()
{
    QImage window = placeCoded(QSize(768, 798));
    // A block of background from the crop's left edge in.
    for (int y = 400; y < 500; ++y)
        for (int x = 1; x < 300; ++x)
            window.setPixel(x, y, qRgb(240, 240, 240));
    const QString bitmap = m_dir->filePath(u"vornak_pass.bmp"_s);
    QVERIFY(window.save(bitmap, "BMP"));

    QString error;
    QVERIFY2(RunBuiltInConverter(ScreenshotConverterJob(bitmap), &error), qPrintable(error));

    QVERIFY(!QFile::exists(bitmap));
    const QByteArray png = ReadAll(m_dir->filePath(u"vornak_pass.png"_s));
    QVERIFY(png.startsWith("\x89PNG"));
    QVERIFY(png.contains("PLTE"));
    QVERIFY(png.contains("tRNS"));
    const QImage image = QImage::fromData(png, "png");
    QCOMPARE(image.size(), QSize(764, 617));
    QVERIFY(image.colorCount() > 0 && image.colorCount() <= 256);
    // The background block, moved by the crop, is see-through; what is
    // around it is not.
    QCOMPARE(qAlpha(image.pixel(150 - 1, 450 - 181)), 0);
    QCOMPARE(qAlpha(image.pixel(300 - 1, 450 - 181)), 255);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 255);
}

void TestScreenshotConverter::unreadableBitmap()
{
    const QString bitmap = m_dir->filePath(u"vornak_pass.bmp"_s);
    QFile file(bitmap);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    QString error;
    QVERIFY(!RunBuiltInConverter(ScreenshotConverterJob(bitmap), &error));
    QVERIFY2(error.contains(bitmap), qPrintable(error));
    QVERIFY(QFile::exists(bitmap));
    QVERIFY(!QFile::exists(m_dir->filePath(u"vornak_pass.png"_s)));

    QVERIFY(!RunBuiltInConverter(ScreenshotConverterJob(m_dir->filePath(u"missing.bmp"_s)), &error));
    QVERIFY2(error.contains(u"missing.bmp"_s), qPrintable(error));
}

void TestScreenshotConverter::pngThatCannotBeWrittenKeepsTheBitmap()
{
    const QString bitmap = m_dir->filePath(u"vornak_pass.bmp"_s);
    QVERIFY(placeCoded(QSize(768, 798)).save(bitmap, "BMP"));
    // A folder where the PNG would go.
    const QString png = m_dir->filePath(u"vornak_pass.png"_s);
    QVERIFY(QDir().mkpath(png));

    ConverterFallbackStarter starter(nullptr);
    QString error;
    QCOMPARE(starter.startConverter(ScreenshotConverterJob(bitmap), &error), StartOutcome::Failed);
    QVERIFY2(error.contains(png), qPrintable(error));
    QVERIFY(QFile::exists(bitmap));
}

void TestScreenshotConverter::realConverterOnPathIsStarted()
{
    const QString bin = m_dir->filePath(u"bin"_s);
    QDir().mkpath(bin);
    QFile script(bin + u"/nconvert"_s);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 0\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString bitmap = m_dir->filePath(u"vornak_pass.bmp"_s);
    QVERIFY(placeCoded(QSize(768, 798)).save(bitmap, "BMP"));
    FakeProcessStarter real;
    ConverterFallbackStarter starter(&real);

    // Another program always goes to the real starter.
    QString error;
    QCOMPARE(starter.startDetached(u"other"_s, {u"x"_s}, &error), StartOutcome::Started);
    QCOMPARE(real.starts.size(), 1);

    // No converter on PATH: the program does the work.
    QCOMPARE(starter.startConverter(ScreenshotConverterJob(bitmap), &error), StartOutcome::Started);
    QCOMPARE(real.starts.size(), 1);
    QVERIFY(QFile::exists(m_dir->filePath(u"vornak_pass.png"_s)));
    QVERIFY(!QFile::exists(bitmap));

    // A converter on PATH is started with the job as its options.
    qputenv("PATH", bin.toUtf8());
    QCOMPARE(starter.startConverter(ScreenshotConverterJob(bitmap), &error), StartOutcome::Started);
    QCOMPARE(real.starts.size(), 2);
    QCOMPARE(real.starts[1].program, u"nconvert"_s);
    QCOMPARE(real.starts[1].arguments, ConverterArguments(bitmap));
}

// The window's "S" on a machine without the converter: the same status
// texts as with it, and the PNG where the converter would put it.
void TestScreenshotConverter::windowScreenshotWithoutConverter()
{
    QDir(m_dir->path()).mkpath(u"program"_s);
    QDir(m_dir->path()).mkpath(u"shots"_s);
    const QString shots = m_dir->filePath(u"shots/"_s);
    QFile conf(m_dir->filePath(u"program/conf.ini"_s));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("IMAGE_PATH=" + shots.toUtf8() + "\n");
    conf.close();

    FakePlatform fakes;
    QtProcessStarter real;
    ConverterFallbackStarter starter(&real);
    Platform platform = fakes.platform(m_dir->filePath(u"program"_s));
    platform.processStarter = &starter;
    Form1 form(platform);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString log = m_dir->filePath(u"pass.log"_s);
    QVERIFY(QFile::copy(Data + u"/pass-crlf.txt"_s, log));
    form.openTelemetryFile(log);

    form.TakeScreenshot();

    QVERIFY(fakes.messageBox.shown.isEmpty());
    QCOMPARE(form.findChild<QLineEdit *>(u"Text7"_s)->text(),
             shots + u"vornak_pass.png converted and saved"_s);
    QVERIFY(!QFile::exists(shots + u"vornak_pass.bmp"_s));
    const QImage png(shots + u"vornak_pass.png"_s, "PNG");
    QCOMPARE(png.size(), QSize(764, 617));
    QVERIFY(png.colorCount() > 8 && png.colorCount() <= 256);
    // The window background at (700, 200) of the client area is see-through.
    QCOMPARE(png.pixelColor(700 - 1, 200 - 181).alpha(), 0);
    QCOMPARE(png.pixelColor(700 - 1, 200 - 181).rgb(), qRgb(240, 240, 240));
}

void TestScreenshotConverter::backgroundClearedOnlyFromTheEdge_data()
{
    QTest::addColumn<int>("colours");
    QTest::newRow("256 colours") << 256;
    QTest::newRow("every colour") << 0;
}

// A chart's grid line of two rows, 241 and exactly 240, inside a white plot
// in a frame: only the background outside the frame becomes see-through.
void TestScreenshotConverter::backgroundClearedOnlyFromTheEdge()
{
    QFETCH(int, colours);
    const QRgb background = qRgb(240, 240, 240);
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(background);
    for (int y = 10; y <= 30; ++y)
        for (int x = 10; x <= 50; ++x)
            image.setPixel(x, y,
                           y == 10 || y == 30 || x == 10 || x == 50 ? qRgb(64, 64, 64) : qRgb(255, 255, 255));
    for (int x = 11; x < 50; ++x) {
        image.setPixel(x, 15, qRgb(241, 241, 241));
        image.setPixel(x, 16, background);
    }
    // A dark pixel that only touches the frame at a corner leaves no way in.
    image.setPixel(9, 9, qRgb(64, 64, 64));
    const QString bitmap = m_dir->filePath(u"shot.bmp"_s);
    QVERIFY(image.save(bitmap, "BMP"));
    QString error;
    ConverterJob job;
    job.format = u"png"_s;
    job.transparent = qRgb(240, 240, 240);
    job.colours = colours;
    job.files = {bitmap};
    QVERIFY2(RunBuiltInConverter(job, &error), qPrintable(error));
    const QImage png(m_dir->filePath(u"shot.png"_s), "PNG");
    QCOMPARE(png.size(), image.size());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool outside = x < 10 || x > 50 || y < 10 || y > 30;
            const bool clear = outside && image.pixel(x, y) == background;
            const QString where = u"(%1, %2)"_s.arg(x).arg(y);
            QVERIFY2(qAlpha(png.pixel(x, y)) == (clear ? 0 : 255), qPrintable(where));
            if (!clear)
                QVERIFY2((png.pixel(x, y) | 0xff000000u) == image.pixel(x, y), qPrintable(where));
        }
    }
}

// The real window's chart at scale 1: every pixel of the background's grey
// inside the chart's plot stays in the PNG, and the window around it clears.
void TestScreenshotConverter::windowChartKeepsItsGridLines()
{
    FakePlatform fakes;
    Form1 form(fakes.platform(m_dir->path()));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString log = m_dir->filePath(u"pass.log"_s);
    QVERIFY(QFile::copy(Data + u"/pass-crlf.txt"_s, log));
    form.openTelemetryFile(log);
    QWidget *client = form.findChild<QWidget *>(u"ClientArea"_s);
    QWidget *chart = form.findChild<QWidget *>(u"MSChart1"_s);
    const QImage shot = CopyClientArea(client, client->size(), qRgb(240, 240, 240));
    const QString bitmap = m_dir->filePath(u"vornak_pass.bmp"_s);
    QVERIFY(shot.save(bitmap, "BMP"));
    ConverterJob job = ScreenshotConverterJob(bitmap);
    job.deleteSource = false;
    QString error;
    QVERIFY2(RunBuiltInConverter(job, &error), qPrintable(error));
    const QImage png(m_dir->filePath(u"vornak_pass.png"_s), "PNG");
    QCOMPARE(png.size(), QSize(764, 617));

    const QRect plot = QRect(chart->mapTo(client, QPoint(0, 0)), chart->size()).adjusted(40, 10, -10, -30);
    int grey = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y) {
        for (int x = plot.left(); x <= plot.right(); ++x) {
            if (shot.pixel(x, y) != qRgb(240, 240, 240))
                continue;
            ++grey;
            QVERIFY2(qAlpha(png.pixel(x - 1, y - 181)) == 255, qPrintable(u"(%1, %2)"_s.arg(x).arg(y)));
        }
    }
    QVERIFY2(grey > plot.width(), "the plot is meant to hold grid lines of the background's grey");
    // Between the group boxes, and inside one, the window shows through.
    QCOMPARE(qAlpha(png.pixel(400 - 1, 356 - 181)), 0);
    QCOMPARE(qAlpha(png.pixel(700 - 1, 200 - 181)), 0);
}

QTEST_MAIN(TestScreenshotConverter)
#include "tst_screenshotconverter.moc"
