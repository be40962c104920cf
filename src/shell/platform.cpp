// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform.h"

#include "presentation/screenshotconverter.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QStyle>

#include <algorithm>

namespace vornak {

namespace {

// "log" for "Log Files (*.log *.txt)": the suffix a name typed without one
// takes; empty when the entry's first pattern has none.
QString firstSuffix(const QString &filterEntry)
{
    const qsizetype open = filterEntry.lastIndexOf(u'(');
    const QString patterns = filterEntry.mid(open + 1).chopped(filterEntry.endsWith(u')') ? 1 : 0);
    const QString first = patterns.section(u' ', 0, 0, QString::SectionSkipEmpty);
    if (!first.startsWith(QStringLiteral("*.")) || first.indexOf(u'*', 1) >= 0 || first.contains(u'?'))
        return QString();
    return first.mid(2);
}

} // namespace

QString QtFileDialog::openFileName(QWidget *parent, const QString &filter, const QString &folder,
                                   QString *selectedFilter)
{
    QString selected = selectedFilter && !selectedFilter->isEmpty()
            ? *selectedFilter
            : filter.section(QStringLiteral(";;"), 0, 0);
    const QString path = QFileDialog::getOpenFileName(parent, QString(), folder, filter, &selected);
    if (selectedFilter && !path.isEmpty())
        *selectedFilter = selected;
    return path;
}

QString QtFileDialog::saveFileName(QWidget *parent, const QString &filter, const QString &start,
                                   QString *selectedFilter)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A native dialog asks about replacing the name as typed, and the suffix
    // is added only after it: "photo" then replaced photo.png unasked. Qt's
    // own dialog adds the suffix first and asks about the file it returns.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QStringList entries = filter.split(QStringLiteral(";;"));
    dialog.setNameFilters(entries);
    dialog.setDefaultSuffix(firstSuffix(entries.value(0)));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString &entry) { dialog.setDefaultSuffix(firstSuffix(entry)); });
    const QFileInfo startInfo(start);
    if (start.isEmpty() || startInfo.isDir()) {
        dialog.setDirectory(start);
    } else {
        dialog.setDirectory(startInfo.absolutePath());
        dialog.selectFile(startInfo.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().constFirst();
}

void QtMessageBox::show(QWidget *parent, const QString &title, const QString &text, Icon icon)
{
    QMessageBox box(icon == Icon::Information ? QMessageBox::Information : QMessageBox::Warning, title, text,
                    QMessageBox::Ok, parent);
    box.exec();
}

StartOutcome QtProcessStarter::startDetached(const QString &program, const QStringList &arguments,
                                             QString *reason)
{
    // QProcess would start a program of that name in the current folder too;
    // only a program found on PATH counts, as on a command line.
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return StartOutcome::ProgramMissing;
    QProcess process;
    process.setProgram(found);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        if (reason)
            *reason = process.errorString();
        return StartOutcome::Failed;
    }
    return StartOutcome::Started;
}

StartOutcome ConverterFallbackStarter::startDetached(const QString &program, const QStringList &arguments,
                                                     QString *reason)
{
    return m_starter->startDetached(program, arguments, reason);
}

StartOutcome ConverterFallbackStarter::startConverter(const ConverterJob &job, QString *reason)
{
    if (QStandardPaths::findExecutable(ConverterProgram).isEmpty())
        return RunBuiltInConverter(job, reason) ? StartOutcome::Started : StartOutcome::Failed;
    return m_starter->startConverter(job, reason);
}

int TitleBarWidth(const QWidget *window)
{
    // The title bar is the window manager's: its font is taken as the
    // window's, bold and a size larger, and its icon and buttons as four
    // squares of the style's title bar height.
    QFont font = window->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    const int squares = 4 * window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    return QFontMetrics(font).horizontalAdvance(window->windowTitle()) + squares;
}

QtProgressDialog::QtProgressDialog(std::chrono::milliseconds showAfter)
    : m_showAfter(showAfter)
{}

QtProgressDialog::~QtProgressDialog()
{
    end();
}

void QtProgressDialog::begin(QWidget *parent, const QString &label, qint64 total)
{
    end();
    m_parent = parent;
    m_label = label;
    m_total = total;
    m_cancelled = false;
    m_started.start();
    m_sinceEvents.start();
}

bool QtProgressDialog::advance(qint64 done)
{
    if (m_cancelled)
        return false;
    // Often enough for a smooth dialog and a prompt Cancel; handling events
    // after every block would cost more than reading it.
    if (m_sinceEvents.elapsed() < 15)
        return true;
    m_sinceEvents.start();

    if (!m_dialog && m_started.elapsed() >= m_showAfter.count()) {
        m_dialog = std::make_unique<QProgressDialog>(m_label, QStringLiteral("Cancel"), 0,
                                                     m_total > 0 ? 1000 : 0, m_parent);
        m_dialog->setObjectName(QStringLiteral("ProgressDialog"));
        m_dialog->setWindowTitle(QStringLiteral("VORNAK CW Telemetry Decoder"));
        // A dialog as narrow as its label cut its title short.
        m_dialog->setMinimumWidth(TitleBarWidth(m_dialog.get()));
        // Nothing else of the program may run while the read is half done.
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setMinimumDuration(0);
        QObject::connect(m_dialog.get(), &QProgressDialog::canceled, m_dialog.get(),
                         [this] { m_cancelled = true; });
        // The hourglass of the read is not for the Cancel button.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        m_arrowCursor = true;
        m_dialog->show();
    }
    if (m_dialog) {
        if (m_total > 0)
            m_dialog->setValue(int(std::clamp<qint64>(done * 1000 / m_total, 0, 1000)));
        QCoreApplication::processEvents();
    } else {
        // Paint the window, but keep the user's input for when the read is
        // over: it must not start anything while the read runs.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return !m_cancelled;
}

void QtProgressDialog::end()
{
    m_dialog.reset();
    if (m_arrowCursor) {
        QApplication::restoreOverrideCursor();
        m_arrowCursor = false;
    }
}

} // namespace vornak
