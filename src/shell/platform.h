// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "presentation/screenshotconverter.h"

#include "presentation/dialogs.h"

#include <QDate>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <memory>

class QProgressDialog;

namespace vornak {

// The few platform services the program uses, each behind an interface of its
// own, so that tests can answer a dialog or record a process start. The two
// dialogs the chart asks for are in presentation/dialogs.h.

// How a start went; the window, not the starter, turns it into words.
enum class StartOutcome {
    Started,
    ProgramMissing, // no such program on PATH
    Failed, // it could not start, or the work done in its place failed
};

class ProcessStarter
{
public:
    virtual ~ProcessStarter() = default;
    // Starts program with its arguments as a list, never through a shell, and
    // does not wait for it. For Failed, reason says why.
    virtual StartOutcome startDetached(const QString &program, const QStringList &arguments, QString *reason)
            = 0;
    // Starts the screenshot converter on job, with the job as its options.
    virtual StartOutcome startConverter(const ConverterJob &job, QString *reason)
    {
        return startDetached(ConverterProgram, ConverterArguments(job), reason);
    }
};

// The progress of a long read, with a Cancel button. Everything stays on the
// one user-interface thread: the reader reports between its blocks, and the
// dialog handles events then. It shows only once the read has taken a while.
class ProgressDialog
{
public:
    virtual ~ProgressDialog() = default;
    // A read of total bytes begins; nothing shows yet. total 0: not known.
    virtual void begin(QWidget *parent, const QString &label, qint64 total) = 0;
    // done bytes so far; false once the user has cancelled.
    virtual bool advance(qint64 done) = 0;
    // The read is over; whatever showed goes.
    virtual void end() = 0;
};

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDate today() const = 0;
};

// What the window needs of the platform, owned elsewhere.
struct Platform {
    FileDialog *fileDialog = nullptr;
    MessageBox *messageBox = nullptr;
    ProcessStarter *processStarter = nullptr;
    Clock *clock = nullptr;
    QString programDirectory;
    // Where an installed copy, whose own folder is not the user's, keeps
    // conf.ini and screenshots; empty means beside the program only.
    QString userConfigDirectory;
    QString picturesDirectory;
    // None: reads run to their end without a dialog.
    ProgressDialog *progressDialog = nullptr;
};

// The real services, on Qt.
class QtFileDialog : public FileDialog
{
public:
    QString openFileName(QWidget *parent, const QString &filter, const QString &folder,
                         QString *selectedFilter) override;
    QString saveFileName(QWidget *parent, const QString &filter, const QString &start,
                         QString *selectedFilter) override;
};

class QtMessageBox : public MessageBox
{
public:
    void show(QWidget *parent, const QString &title, const QString &text, Icon icon) override;
};

class QtProcessStarter : public ProcessStarter
{
public:
    StartOutcome startDetached(const QString &program, const QStringList &arguments,
                               QString *reason) override;
};

// Starts the screenshot converter named on PATH as any program; when there is
// none, does its work in the program, so a user without the converter still
// gets the PNG. Other programs go to starter.
class ConverterFallbackStarter : public ProcessStarter
{
public:
    explicit ConverterFallbackStarter(ProcessStarter *starter)
        : m_starter(starter)
    {}
    StartOutcome startDetached(const QString &program, const QStringList &arguments,
                               QString *reason) override;
    StartOutcome startConverter(const ConverterJob &job, QString *reason) override;

private:
    ProcessStarter *m_starter;
};

// The width a window needs for its title to show whole in its title bar.
int TitleBarWidth(const QWidget *window);

class QtProgressDialog : public ProgressDialog
{
public:
    explicit QtProgressDialog(std::chrono::milliseconds showAfter = std::chrono::milliseconds(500));
    ~QtProgressDialog() override;

    void begin(QWidget *parent, const QString &label, qint64 total) override;
    bool advance(qint64 done) override;
    void end() override;

private:
    std::chrono::milliseconds m_showAfter;
    QPointer<QWidget> m_parent;
    QString m_label;
    qint64 m_total = 0;
    QElapsedTimer m_started;
    QElapsedTimer m_sinceEvents;
    std::unique_ptr<QProgressDialog> m_dialog;
    bool m_cancelled = false;
    bool m_arrowCursor = false;
};

class SystemClock : public Clock
{
public:
    QDate today() const override { return QDate::currentDate(); }
};

} // namespace vornak
