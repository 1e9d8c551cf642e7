#pragma once

#include "dictation/permissions.h"

#include <QAbstractButton>
#include <QMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FileManager;
#include "shell/ui/fitted_text_label.h"
class KnowMeTextField;
struct OBPalette;
class QScrollArea;
class OBButton;
#include "onboarding/ui/ob_widgets.h"
class OBProgressBar;
class OnboardingFlow;
class QLabel;
class QVBoxLayout;
class OnboardingRingGlyph;

// The five pages of the first-run window. Each draws from the flow and calls back into it;
// `appear` and `disappear` run when the page is shown and left.
class OnboardingPage : public QWidget {
    Q_OBJECT

public:
    OnboardingPage(OnboardingFlow &flow, QWidget *parent)
        : QWidget(parent)
        , m_flow(flow)
    {
    }
    virtual void appear() {}
    virtual void disappear() {}

protected:
    OnboardingFlow &m_flow;
};

// Step 0: where Vantelo lives.
class IntroductionPage : public OnboardingPage {
    Q_OBJECT

public:
    IntroductionPage(OnboardingFlow &flow, std::function<bool()> presentCallout, std::function<void()> dismissCallout,
                     bool trayAvailable, QWidget *parent);
    void appear() override;
    void disappear() override;
    QWidget *mockBar() const { return m_mock; }

private:
    std::function<bool()> m_present;
    std::function<void()> m_dismiss;
    QWidget *m_mock;
};

// Step 1: the three permissions, granted in order.
class PermissionsPage : public OnboardingPage {
    Q_OBJECT

public:
    PermissionsPage(OnboardingFlow &flow, QWidget *parent);
    void appear() override;
    void disappear() override;
    void refresh();
    OBButton *allowButton(Permission permission) const { return m_rows.value(permission).allow; }
    QLabel *allowedLabel(Permission permission) const { return m_rows.value(permission).allowed; }
    QLabel *helpText() const { return m_helpText; }

private:
    struct Row {
        QWidget *dot = nullptr;
        QLabel *detail = nullptr;
        OBButton *allow = nullptr;
        QLabel *allowed = nullptr;
    };
    QMap<Permission, Row> m_rows;
    OBButton *m_openSettings;
    QLabel *m_helpQuestion;
    QLabel *m_helpText;
};

// Step 2: the speech engine and the user's name.
class SpeechEnginePage : public OnboardingPage {
    Q_OBJECT

public:
    // `fileManager` opens the model's folder; none where the desktop has no file manager.
    SpeechEnginePage(OnboardingFlow &flow, std::shared_ptr<FileManager> fileManager, QWidget *parent);
    void appear() override;
    void disappear() override;
    void refresh();

    QLabel *title() const { return m_title; }
    QWidget *engineCard() const { return m_engineCard; }
    QWidget *statusCard() const { return m_statusCard; }
    QLabel *figures() const { return m_figures; }
    QLabel *note() const { return m_note; }
    OBButton *retryButton() const { return m_retry; }
    OBButton *openFolderButton() const { return m_openFolder; }
    QLabel *failureLine() const { return m_failureLine; }
    QLabel *placeHint() const { return m_placeHint; }
    QScrollArea *scrollArea() const { return m_scroll; }
    OBButton *detailButton() const { return m_detailButton; }
    QLabel *detailText() const { return m_detail; }
    KnowMeTextField *nameField() const { return m_name; }
    QList<QAbstractButton *> engineRows() const { return m_engineRows; }

private:
    void styleScrollBar(const OBPalette &palette);
    void revealStatusCard();

    std::shared_ptr<FileManager> m_fileManager;
    std::optional<bool> m_canOpenFolders;
    bool m_revealStatus = false;
    QScrollArea *m_scroll;
    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_engineCard;
    QList<QAbstractButton *> m_engineRows;
    KnowMeTextField *m_name;
    OBCard *m_statusCard;
    QLabel *m_figures;
    OBProgressBar *m_bar;
    QLabel *m_failureLine;
    QLabel *m_placeHint;
    OBButton *m_openFolder;
    QWidget *m_failureButtons;
    OBButton *m_retry;
    OBButton *m_detailButton;
    QLabel *m_detail;
    QLabel *m_note;
};

// Step 3: the first dictation.
class TryItPage : public OnboardingPage {
    Q_OBJECT

public:
    TryItPage(OnboardingFlow &flow, QWidget *parent);
    void appear() override;
    void disappear() override;
    void refresh();
    QLabel *instruction() const { return m_instruction; }
    QWidget *tip() const { return m_tip; }
    QLabel *inkLine() const { return m_ink; }
    QLabel *below() const { return m_below; }
    OBButton *skipButton() const { return m_skip; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_instruction;
    QWidget *m_tip;
    QLabel *m_tipText;
    QWidget *m_box;
    QLabel *m_ink;
    QLabel *m_below;
    OBButton *m_skip;
};

// Step 4: the first words, and the way out.
class FirstWordsPage : public OnboardingPage {
    Q_OBJECT

public:
    FirstWordsPage(OnboardingFlow &flow, QWidget *parent);
    void appear() override;
    void refresh();
    QLabel *quotation() const { return m_quote; }
    QLabel *comparison() const { return m_comparison; }

private:
    FittedTextLabel *m_quote;
    QLabel *m_comparison;
};
