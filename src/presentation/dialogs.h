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
    virtual QString openFileName(QWidget *parent, const QString &filter, const QString &folder) = 0;
    // The path to save to, or an empty string when the user cancelled;
    // selectedFilter, when given, receives the filter entry chosen. A dialog
    // that has no Save form answers as cancelled.
    virtual QString saveFileName(QWidget *parent, const QString &filter, QString *selectedFilter)
    {
        Q_UNUSED(parent);
        Q_UNUSED(filter);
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
