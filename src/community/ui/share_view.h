#pragma once

#include "core/async/task_handle.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AnalyticsIdentityStore;
class SettingsSource;
class UsageCounters;
class DesktopAppearance;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ReferralClient;

// The "Share Vantelo" sheet: the personal referral link with Copy and Share, and what it brought
// in. Link and numbers come from the ReferralClient; with sharing off it says so
// and loads nothing.
class ShareView : public QWidget {
    Q_OBJECT

public:
    using UrlOpener = std::function<bool(const QUrl &)>;
    using TextCopier = std::function<bool(const QString &)>;

    ShareView(SettingsSource &settings, UsageCounters &counters, std::function<void()> onDismiss,
              ReferralClient &referralClient, AnalyticsIdentityStore &analyticsIdentity,
              DesktopAppearance *appearance = nullptr, QWidget *parent = nullptr);
    ~ShareView() override;

    static constexpr QSize sheetSize{480, 420};
    QSize sizeHint() const override { return sheetSize; }

    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    void setTextCopier(TextCopier copier) { m_copyText = std::move(copier); }

    bool didCopy() const { return m_copiedPresses > 0; }
    // The copy button; "Copied" shows only when the clipboard write took.
    void copyLink();
    void retryLink();
    // The share menu's other entries.
    void emailLink();
    bool openLinkInBrowser();

    static QString countLabel(qint64 count, const QString &singular, const QString &plural);

    QPushButton *copyButton() const { return m_copy; }
    QToolButton *shareButton() const { return m_share; }
    QPushButton *doneButton() const { return m_done; }
    QPushButton *retryButton() const { return m_retry; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startRefresh();
    void sync();
    void restyle();

    SettingsSource &m_settings;
    UsageCounters &m_counters;
    std::function<void()> m_onDismiss;
    ReferralClient &m_referrals;
    AnalyticsIdentityStore &m_identity;
    QPointer<DesktopAppearance> m_appearance;
    UrlOpener m_openUrl;
    TextCopier m_copyText;
    std::optional<bool> m_refreshedFor; // the sharing value of the running refresh
    TaskHandle m_refresh;
    int m_copiedPresses = 0;

    QLabel *m_title;
    QPushButton *m_done;
    QWidget *m_sharingOn;
    QLabel *m_intro;
    QLabel *m_linkStatus;
    QWidget *m_linkError;
    QLabel *m_linkErrorText;
    QPushButton *m_retry;
    QWidget *m_linkArea;
    QLabel *m_linkText;
    QWidget *m_linkBox;
    QPushButton *m_copy;
    QToolButton *m_share;
    QMenu *m_shareMenu;
    QWidget *m_divider;
    QLabel *m_statsHeading;
    QLabel *m_statsStatus;
    QWidget *m_tiles;
    QLabel *m_clicksCount;
    QLabel *m_clicksLabel;
    QLabel *m_installsCount;
    QLabel *m_installsLabel;
    QWidget *m_sharingOff;
    QLabel *m_offTitle;
    QLabel *m_offText;
};
