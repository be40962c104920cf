// SPDX-License-Identifier: GPL-3.0-or-later
// File names as bytes: every name comes back as the bytes it was given.

#include "decoding/filename.h"

#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// "{E9}" stands for the byte E9 kept as a lone surrogate, which a C++
// literal cannot hold.
QString escaped(const QString &text)
{
    QString name;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'{') {
            name += QChar(char16_t(0xDC00 + text.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 3;
        } else {
            name += text[i];
        }
    }
    return name;
}

} // namespace

class TestFileName : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
};

void TestFileName::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");

    QTest::newRow("ASCII") << QByteArray("/tmp/pass.log") << u"/tmp/pass.log"_s;
    QTest::newRow("UTF-8") << QByteArray("j\xC3\xBCrgen-\xF0\x9F\x93\xA1.log")
                           << u"j\u00FCrgen-\U0001F4E1.log"_s;
    // Qt made both bytes U+FFFD: the file was then "No such file or directory".
    QTest::newRow("Latin-1 e acute, then FF")
            << QByteArray("pass-\xE9\xFF.log") << escaped(u"pass-{E9}{FF}.log"_s);
    QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF"
                                                  "b")
                                    << escaped(u"a{C0}{AF}b"_s);
    QTest::newRow("a surrogate written as UTF-8") << QByteArray("\xED\xA0\x80") << escaped(u"{ED}{A0}{80}"_s);
    QTest::newRow("sequence cut short by the end") << QByteArray("x\xE2\x82") << escaped(u"x{E2}{82}"_s);
    QTest::newRow("sequence cut short by ASCII") << QByteArray("\xE2\x82x") << escaped(u"{E2}{82}x"_s);
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << escaped(u"{F4}{90}{80}{80}"_s);
    QTest::newRow("lone continuation after a character")
            << QByteArray("\xC3\xA9\xA9") << escaped(u"\u00E9{A9}"_s);
}

void TestFileName::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QCOMPARE(DecodeFileName(bytes), name);
    QCOMPARE(EncodeFileName(name), bytes);
}

QTEST_GUILESS_MAIN(TestFileName)
#include "tst_filename.moc"
