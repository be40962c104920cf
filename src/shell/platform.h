// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
// own, so that tests can answer a dialog or record a process start.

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

class ProcessStarter
{
public:
    virtual ~ProcessStarter() = default;
    // Starts program with its arguments as a list, never through a shell, and
    // does not wait for it.
    virtual bool startDetached(const QString &program, const QStringList &arguments,
                               QString *error) = 0;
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
    QString openFileName(QWidget *parent, const QString &filter, const QString &folder) override;
    QString saveFileName(QWidget *parent, const QString &filter, QString *selectedFilter) override;
};

class QtMessageBox : public MessageBox
{
public:
    void show(QWidget *parent, const QString &title, const QString &text, Icon icon) override;
};

class QtProcessStarter : public ProcessStarter
{
public:
    bool startDetached(const QString &program, const QStringList &arguments,
                       QString *error) override;
};

// Starts the screenshot converter named on PATH as any program; when there is
// none, does its work in the program with the same arguments, so a user
// without the converter still gets the PNG. Other programs go to starter.
class ConverterFallbackStarter : public ProcessStarter
{
public:
    explicit ConverterFallbackStarter(ProcessStarter *starter) : m_starter(starter) {}
    bool startDetached(const QString &program, const QStringList &arguments,
                       QString *error) override;

private:
    ProcessStarter *m_starter;
};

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
