#pragma once

#include "cleanup/rewrite_recovery_issue.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The content of the "AI cleanup needs attention" panel: explains a failed cleanup, takes a new
// API key (and a model name when the model was the problem) and hands them to the host to check,
// or lets the user carry on with raw dictation. Storing and checking keys is the host's work.
class RewriteRecoveryView : public QWidget {
    Q_OBJECT

public:
    // The typed key (as typed) when not empty, and the model field's text for a model problem.
    using CheckAction = std::function<void(const std::optional<QString> &newKey, const std::optional<QString> &model)>;
    using DismissAction = std::function<void()>;

    // `modelDraft` starts the model field, normally the settings' cleanupModelOverride.
    RewriteRecoveryView(const RewriteRecoveryIssue &issue, const QString &modelDraft, CheckAction onCheck,
                        DismissAction onDismiss, QWidget *parent = nullptr);

    const RewriteRecoveryIssue &issue() const { return m_issue; }
    bool checking() const { return m_checking; }
    bool canCheck() const { return m_canCheck; }
    // While the host checks a key; the typed texts stay.
    void setChecking(bool checking);
    // False while a dictation take is recorded or processed.
    void setCanCheck(bool canCheck);

    // Providers that take a key in this panel (the cloud ones).
    static bool takesKey(Backend backend);
    // Reasons after which a check needs a new key first.
    static bool requiresNewKey(RewriteFailure reason);

    QLabel *titleLabel() const { return m_title; }
    QLabel *detailLabel() const { return m_detail; }
    QLabel *noteLabel() const { return m_note; }
    QLineEdit *keyField() const { return m_keyField; }
    QLineEdit *modelField() const { return m_modelField; }
    QLabel *creditNote() const { return m_creditNote; }
    QLabel *busyNote() const { return m_busyNote; }
    QPushButton *checkButton() const { return m_checkButton; }
    QPushButton *continueButton() const { return m_continueButton; }
    // "exclamationmark.triangle" for a paused provider, else "info.circle".
    QString symbolName() const;
    // The check button's title as the user reads it.
    QString checkTitle() const;

private:
    void refresh();
    void check();

    RewriteRecoveryIssue m_issue;
    CheckAction m_onCheck;
    DismissAction m_onDismiss;
    QString m_modelDraft;
    bool m_checking = false;
    bool m_canCheck = true;
    QLabel *m_title = nullptr;
    QLabel *m_detail = nullptr;
    QLabel *m_note = nullptr;
    QLineEdit *m_keyField = nullptr;
    QLineEdit *m_modelField = nullptr;
    QLabel *m_creditNote = nullptr;
    QLabel *m_busyNote = nullptr;
    QPushButton *m_checkButton = nullptr;
    QPushButton *m_continueButton = nullptr;
};
