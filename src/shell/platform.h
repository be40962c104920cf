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

class SystemClock : public Clock
{
public:
    QDate today() const override { return QDate::currentDate(); }
};
