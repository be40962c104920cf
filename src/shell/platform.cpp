// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform.h"

#include "presentation/screenshotconverter.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

QString QtFileDialog::openFileName(QWidget *parent, const QString &filter)
{
    const QString firstFilter = filter.section(QStringLiteral(";;"), 0, 0);
    QString selected = firstFilter;
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter, &selected);
}

QString QtFileDialog::saveFileName(QWidget *parent, const QString &filter, QString *selectedFilter)
{
    QString selected = filter.section(QStringLiteral(";;"), 0, 0);
    const QString path = QFileDialog::getSaveFileName(parent, QString(), QString(), filter, &selected);
    if (selectedFilter)
        *selectedFilter = selected;
    return path;
}

void QtMessageBox::show(QWidget *parent, const QString &title, const QString &text, Icon icon)
{
    QMessageBox box(icon == Icon::Information ? QMessageBox::Information : QMessageBox::Warning,
                    title, text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtProcessStarter::startDetached(const QString &program, const QStringList &arguments,
                                     QString *error)
{
    // QProcess would start a program of that name in the current folder too;
    // only a program found on PATH counts, as on a command line.
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1 not found").arg(program);
        return false;
    }
    QProcess process;
    process.setProgram(found);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        if (error)
            *error = process.errorString();
        return false;
    }
    return true;
}

bool ConverterFallbackStarter::startDetached(const QString &program, const QStringList &arguments,
                                             QString *error)
{
    if (program == ConverterProgram && QStandardPaths::findExecutable(program).isEmpty())
        return RunBuiltInConverter(arguments, error);
    return m_starter->startDetached(program, arguments, error);
}
