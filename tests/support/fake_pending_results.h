#pragma once

#include "dictation/pending_results.h"

#include <QList>

// Results held as they are, for the views that show them tested on their own: the test keeps and
// changes entries (each change notifies as the controller's does), Copy is recorded and marks
// the entry as a successful copy does, and Dismiss removes it.
class FakePendingResults : public PendingResults {
    Q_OBJECT

public:
    using PendingResults::PendingResults;

    const DictationLifecycle &lifecycle() const override { return m_lifecycle; }

    void copyPendingResult(const QUuid &id) override
    {
        copied << id;
        for (DictationLifecycle::Pending &entry : m_lifecycle.pending) {
            if (entry.id == id) {
                entry.completed = true;
                entry.notice = QStringLiteral("Copied \u2014 paste manually");
            }
        }
        emit lifecycleChanged();
    }
    void dismissPendingResult(const QUuid &id) override
    {
        dismissed << id;
        m_lifecycle.dismiss(id);
        emit lifecycleChanged();
    }

    // Adds a waiting result in front, as a finished take does; returns its id.
    QUuid keep(const QString &text, const QString &notice = QStringLiteral("Raw transcript ready to copy"),
               const QString &appName = QStringLiteral("Text Editor"))
    {
        DictationLifecycle::Pending entry;
        entry.id = QUuid::createUuid();
        entry.text = text;
        entry.notice = notice;
        entry.appName = appName;
        m_lifecycle.keep(entry);
        emit lifecycleChanged();
        return entry.id;
    }

    QList<QUuid> copied;
    QList<QUuid> dismissed;

private:
    DictationLifecycle m_lifecycle;
};
