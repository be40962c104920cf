// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace vornak {

// The dialogs the views ask for, behind interfaces of their own: the shell
// hands in the platform's, a test its own answers.

class FileDialog
{
public:
    virtual ~FileDialog() = default;
    // The chosen path, or an empty string when the user cancelled. The
    // dialog starts in folder; an empty one is the working folder.
    // selectedFilter, when given, names the filter entry shown first (empty:
    // the first entry) and receives the entry the user left it on.
    virtual QString openFileName(QWidget *parent, const QString &filter, const QString &folder,
                                 QString *selectedFilter)
            = 0;
    // The path to save to, or an empty string when the user cancelled. The
    // dialog starts at start: a folder, or a folder and the name it
    // suggests. A name typed without a suffix gets the first suffix of the
    // chosen filter entry before the dialog asks whether to replace a file,
    // so the file it asked about is the file returned. selectedFilter, when
    // given, receives the entry chosen. A dialog that has no Save form
    // answers as cancelled.
    virtual QString saveFileName(QWidget *parent, const QString &filter, const QString &start,
                                 QString *selectedFilter)
    {
        Q_UNUSED(parent);
        Q_UNUSED(filter);
        Q_UNUSED(start);
        Q_UNUSED(selectedFilter);
        return QString();
    }
};

class MessageBox
{
public:
    enum class Icon { Information, Warning };
    virtual ~MessageBox() = default;
    // Modal, with an OK button.
    virtual void show(QWidget *parent, const QString &title, const QString &text, Icon icon) = 0;
};

} // namespace vornak
