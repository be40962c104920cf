// SPDX-License-Identifier: GPL-3.0-or-later
// Any conf.ini: reading it never fails, a final line end adds nothing,
// reading two parts joined by a line end is reading one after the other, and
// the same text saved as UTF-16 or UTF-32 sets the same.

#include "shell/config.h"

#include "decoding/logtext.h"

#include <QByteArray>
#include <QStringEncoder>

#include <cstdlib>

using namespace vornak;

namespace {

bool same(const Config &a, const Config &b)
{
    return a.imagePath == b.imagePath && a.screenshotShown == b.screenshotShown;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const Config start{QStringLiteral("/opt/vornak/"), true};

    Config whole = start;
    ApplyConfig(bytes, whole);

    Config terminated = start;
    ApplyConfig(bytes + "\r\n", terminated);
    if (!same(whole, terminated))
        std::abort();

    const qsizetype half = bytes.size() / 2;
    Config joined = start;
    ApplyConfig(bytes.first(half) + '\n' + bytes.sliced(half), joined);
    Config inTurn = start;
    ApplyConfig(bytes.first(half), inTurn);
    ApplyConfig(bytes.sliced(half), inTurn);
    if (!same(joined, inTurn))
        std::abort();

    // The bytes as Latin-1 text, so that every input is some text; one that
    // begins with U+0000 saved as UTF-16 LE begins as UTF-32 LE does.
    const QString text = QString::fromLatin1(bytes);
    if (text.startsWith(QChar(0)))
        return 0;
    Config fromUtf8 = start;
    ApplyConfig(text.toUtf8(), fromUtf8);
    for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE,
                                QStringConverter::Utf32LE, QStringConverter::Utf32BE}) {
        QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
        Config fromUnicode = start;
        ApplyConfig(TextFileBytes(QByteArray(encoder(text))), fromUnicode);
        if (!same(fromUnicode, fromUtf8))
            std::abort();
    }
    return 0;
}
