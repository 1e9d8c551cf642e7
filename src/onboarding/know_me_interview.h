#pragma once

#include "settings/profile.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class DictionaryStore;
class ProfileStore;
class UsageCounters;

// The five-question Know Me interview that fills the user's profile. Every interview shows
// blank fields; its answers replace the stored values of the questions it asked, and only
// those: what it never reached, and what it does not ask, stays as stored. Main thread only.
class KnowMeInterview : public QObject {
    Q_OBJECT
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(QString textField READ textField WRITE setTextField NOTIFY textFieldChanged)

public:
    struct Question {
        QString eyebrow;
        QString prompt;
        QString placeholder;
        QString hint;
        std::function<void(Profile &, const QString &)> apply;
    };

    KnowMeInterview(ProfileStore &profiles, DictionaryStore &dictionary, UsageCounters &counters,
                    QObject *parent = nullptr);

    static const QList<Question> &questions();
    // Split at commas; pieces trimmed of spaces and tabs; empty pieces dropped; order kept.
    static QStringList splitCommaList(const QString &answer);

    int step() const { return m_step; }
    bool isLastStep() const { return m_step >= questions().size() - 1; }
    const Profile &draft() const { return m_draft; }
    QString textField() const { return m_textField; }
    void setTextField(const QString &text);
    bool isFinished() const { return m_finished; }

    QString prefillAnswer(int step) const;
    void applyCurrentAnswer();
    // "Next", "Finish" and Return in the field.
    void advance();
    // "‹ Back".
    void goBack();
    // "Finish" on the last question and "Skip": saves, counts, seeds the dictionary.
    void finish();

signals:
    void stepChanged();
    void textFieldChanged();
    // The interview saved its answers; the sheet closes.
    void finished();

private:
    ProfileStore &m_profiles;
    DictionaryStore &m_dictionary;
    UsageCounters &m_counters;
    int m_step = 0;
    Profile m_draft;
    QString m_textField;
    QSet<int> m_answered;
    bool m_finished = false;
};
