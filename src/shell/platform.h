// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

class QWidget;

// The few platform services the program uses, each behind an interface of its
// own, so that tests can answer a dialog or record a process start.

class FileDialog
{
public:
    virtual ~FileDialog() = default;
    // The chosen path, or an empty string when the user cancelled.
    virtual QString openFileName(QWidget *parent, const QString &filter) = 0;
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
};

// The real services, on Qt.
class QtFileDialog : public FileDialog
{
public:
    QString openFileName(QWidget *parent, const QString &filter) override;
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

class SystemClock : public Clock
{
public:
    QDate today() const override { return QDate::currentDate(); }
};
