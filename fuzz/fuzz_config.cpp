// SPDX-License-Identifier: GPL-3.0-or-later
// Any conf.ini: reading it never fails, a final line end adds nothing, and
// reading two parts joined by a line end is reading one after the other.

#include "shell/config.h"

#include <QByteArray>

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
    return 0;
}
