// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/platform.h"

#include <QList>

#include <functional>

using namespace vornak;

// Answers the file dialog with whatever the test queued, records message
// boxes and process starts, and tells a fixed date.
struct FakeFileDialog : FileDialog {
    QStringList answers;
    QString lastFilter;
    QString lastFolder;
    QString lastFilterShown; // the entry the Open dialog was told to show first
    QString openFilterChosen; // the entry the "user" leaves it on; empty: as shown
    std::function<void()> whileOpen; // what happens elsewhere while the dialog is up
    QString openFileName(QWidget *, const QString &filter, const QString &folder,
                         QString *selectedFilter) override
    {
        lastFilter = filter;
        lastFolder = folder;
        lastFilterShown = selectedFilter ? *selectedFilter : QString();
        if (whileOpen)
            whileOpen();
        if (answers.isEmpty())
            return QString();
        if (selectedFilter && !openFilterChosen.isEmpty())
            *selectedFilter = openFilterChosen;
        return answers.takeFirst();
    }

    // The Save form: answers in turn, with the filter entry the user "chose".
    QStringList saveAnswers;
    QString saveFilterChosen;
    QString lastSaveFilter;
    QString lastSaveStart;
    QString saveFileName(QWidget *, const QString &filter, const QString &start,
                         QString *selectedFilter) override
    {
        lastSaveFilter = filter;
        lastSaveStart = start;
        if (selectedFilter)
            *selectedFilter = saveFilterChosen;
        return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
    }
};

struct FakeMessageBox : MessageBox {
    struct Shown {
        QString title;
        QString text;
        Icon icon;
    };
    QList<Shown> shown;
    void show(QWidget *, const QString &title, const QString &text, Icon icon) override
    {
        shown.append({title, text, icon});
    }
};

struct FakeProcessStarter : ProcessStarter {
    struct Start {
        QString program;
        QStringList arguments;
    };
    QList<Start> starts;
    StartOutcome outcome = StartOutcome::Started;
    QString failure; // the reason given with Failed
    StartOutcome startDetached(const QString &program, const QStringList &arguments, QString *reason) override
    {
        starts.append({program, arguments});
        if (outcome == StartOutcome::Failed && reason)
            *reason = failure;
        return outcome;
    }
};

struct FixedClock : Clock {
    QDate date{2026, 3, 5};
    QDate today() const override { return date; }
};

struct FakePlatform {
    FakeFileDialog fileDialog;
    FakeMessageBox messageBox;
    FakeProcessStarter processStarter;
    FixedClock clock;

    Platform platform(const QString &programDirectory)
    {
        return {&fileDialog, &messageBox, &processStarter, &clock, programDirectory, {}, {}};
    }
};
