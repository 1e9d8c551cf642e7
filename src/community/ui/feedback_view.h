#pragma once

#include "community/feedback_composer.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class HistoryStore;
class SettingsSource;
class UsageCounters;
class DesktopAppearance;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The "Send feedback" sheet: a kind, a message, an optional reply address; Send opens a prefilled
// mail in the user's mail program through a mailto: link.
class FeedbackView : public QWidget {
    Q_OBJECT

public:
    // Opens a URL on the desktop; true when a program took it.
    using UrlOpener = std::function<bool(const QUrl &)>;
    // Puts text on the clipboard; true when the write took.
    using TextCopier = std::function<bool(const QString &)>;

    // The history and the settings give the usage numbers of the mail; the counters count it.
    FeedbackView(const HistoryStore &history, const SettingsSource &settings, UsageCounters &counters,
                 std::function<void()> onDismiss, DesktopAppearance *appearance = nullptr, QWidget *parent = nullptr);

    static constexpr QSize sheetSize{480, 380};
    QSize sizeHint() const override { return sheetSize; }

    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    void setTextCopier(TextCopier copier) { m_copyText = std::move(copier); }

    FeedbackCategory category() const { return m_category; }
    void setCategory(FeedbackCategory category);
    bool canSend() const;
    // Composes and opens the mail; closes the sheet unless no mail program opened.
    void send();

    QPlainTextEdit *messageField() const { return m_message; }
    QLineEdit *contactField() const { return m_contact; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *copyButton() const { return m_copy; }
    QLabel *noticeLabel() const { return m_notice; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void copyMessage();
    void restyle();

    const HistoryStore &m_history;
    const SettingsSource &m_settings;
    UsageCounters &m_counters;
    std::function<void()> m_onDismiss;
    QPointer<DesktopAppearance> m_appearance;
    FeedbackCategory m_category = FeedbackCategory::idea;
    UrlOpener m_openUrl;
    TextCopier m_copyText;
    QString m_lastBody;
    QLabel *m_title;
    QPushButton *m_cancel;
    QButtonGroup *m_segments;
    QPlainTextEdit *m_message;
    QLabel *m_placeholder;
    QLineEdit *m_contact;
    QLabel *m_notice;
    QPushButton *m_copy;
    QPushButton *m_send;
};
