/*
 * Holds the widgets and state of an onboarding step where the user picks a speech engine and
 * enters a name. It overrides the base page's appear(), disappear() and firstControl(), and the
 * accessors lend out the page's own widgets as plain pointers, without passing on ownership.
 */
#pragma once

#include "onboarding/ui/ob_widgets.h"
#include "onboarding/ui/onboarding_page.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QList>

#include <memory>
#include <optional>

class FileManager;
class KnowMeTextField;
class QLabel;
class QScrollArea;
class QSpacerItem;
struct OBPalette;

// Step 2: the speech engine and the user's name.
class SpeechEnginePage : public OnboardingPage {
    Q_OBJECT

public:
    // `fileManager` opens the model's folder; none where the desktop has no file manager.
    SpeechEnginePage(OnboardingFlow &flow, std::shared_ptr<FileManager> fileManager, QWidget *parent);
    void appear() override;
    void disappear() override;
    QWidget *firstControl() const override;
    void refresh();

    QLabel *title() const { return m_title; }
    QWidget *engineCard() const { return m_engineCard; }
    QWidget *statusCard() const { return m_statusCard; }
    QLabel *figures() const { return m_figures; }
    QLabel *note() const { return m_note; }
    OBButton *retryButton() const { return m_retry; }
    OBButton *openFolderButton() const { return m_openFolder; }
    OBButton *detailButton() const { return m_detailButton; }
    QLabel *failureLine() const { return m_failureLine; }
    QLabel *placeHint() const { return m_placeHint; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QLabel *detailText() const { return m_detail; }
    KnowMeTextField *nameField() const { return m_name; }
    // The list is returned by value, so changing it leaves the page's list alone, but its pointers
    // are the page's own buttons.
    QList<QAbstractButton *> engineRows() const { return m_engineRows; }

private:
    void styleScrollBar(const OBPalette &palette);
    void revealStatusCard();
    // Scrolls so that the chosen engine's row and the status card are in view together.
    void keepChoiceInView();
    void announceOutcome();

    std::shared_ptr<FileManager> m_fileManager;
    // Empty differs from false: `if (m_canOpenFolders)` is true even when it holds false, so read
    // the value itself.
    std::optional<bool> m_canOpenFolders;
    bool m_revealStatus = false;
    bool m_failureSaid = false;
    bool m_readySaid = false;
    // Invalid until started, so check isValid() before trusting elapsed().
    QElapsedTimer m_figuresSaid;
    // The pointers from here on have no initialisers; the constructor must set each one before
    // refresh() or an accessor reads it.
    QScrollArea *m_scroll;
    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_engineCard;
    QList<QAbstractButton *> m_engineRows;
    KnowMeTextField *m_name;
    OBCard *m_statusCard;
    // A spacer is no widget and has no hide(); its space goes only through changeSize(), followed
    // by invalidating the layout.
    QSpacerItem *m_statusGap;
    QLabel *m_figures;
    OBProgressBar *m_bar;
    QLabel *m_failureLine;
    QLabel *m_placeHint;
    OBButton *m_openFolder;
    QWidget *m_failureButtons;
    OBButton *m_retry;
    OBButton *m_detailButton;
    QWidget *m_progress;
    QLabel *m_detail;
    QLabel *m_note;
};
