#pragma once

#include "core/async/task_handle.h"
#include "dictation/permissions.h"
#include "onboarding/onboarding_access.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DictationSession;
class PermissionProbe;
class KnowMeDownloadStep;

// The state of the first-run window: five steps shown one at a time (introduction,
// permissions, speech engine, try it, first words) with a footer that moves between them.
// The window draws it; everything it decides lives here. Main thread only.
class OnboardingFlow : public QObject {
    Q_OBJECT

public:
    enum Step { introduction = 0, permissions = 1, speechEngine = 2, tryIt = 3, firstWords = 4 };

    // What the footer shows on the right.
    enum class FooterRight {
        button, // a button with `title`, maybe disabled
        count, // "n of 3" permissions granted, beside "Continue anyway"
        capsule, // the download progress capsule
        nothing,
    };
    struct Footer {
        bool back = false; // "‹ Back" on the left, else the caption "Takes about a minute."
        FooterRight right = FooterRight::nothing;
        QString title; // the button's title, or the count text
        bool enabled = true;
    };

    static constexpr int permissionPollMs = 600;
    static constexpr int inkStepMs = 70;
    static constexpr int inkPauseMs = 420;

    // Without a probe the permissions are this desktop's.
    OnboardingFlow(OnboardingAccess access, PermissionProbe *probe = nullptr, QObject *parent = nullptr);
    ~OnboardingFlow() override;

    DictationSession &dictation() const { return m_access.dictation; }
    const OnboardingAccess &access() const { return m_access; }
    KnowMeDownloadStep &engineStep() const { return *m_engineStep; }
    const Permissions &permissionAccess() const { return m_permissions; }

    int step() const { return m_step; }
    // The step's content for a step value: 4 and more all show the first words.
    static Step contentOf(int step) { return step >= firstWords ? firstWords : Step(std::max(step, 0)); }

    bool isGranted(Permission permission) const { return m_granted.value(permission, false); }
    int grantedCount() const;
    // A row offers its button when it is the first or the one before it is granted.
    bool isActive(Permission permission) const;
    bool downloadDone() const { return m_downloadDone; }
    void setDownloadDone(bool done);
    double downloadFraction() const { return m_downloadFraction; }
    void setDownloadFraction(double fraction);
    bool helloDone() const { return m_helloDone; }
    bool helloWaved() const { return m_helloWaved; }
    bool showMockBar() const { return m_showMockBar; }
    int revealedWords() const { return m_revealedWords; }
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool value) { m_reduceMotion = value; }

    Footer footer() const;
    // The footer's buttons: "Let's go", "Continue", "Continue anyway", "Try it"; and "‹ Back".
    void forward();
    void back();

    // Introduction: asks the tray icon to wave once per flow, then shows the callout; `present`
    // says whether the callout could be shown (else the drawn bar stands in).
    void introAppear(const std::function<bool()> &presentCallout);

    // Permissions.
    void refreshPermissionStatus();
    void startPermissionWatch();
    void applyPermissionStatuses(const PermissionStatusMap &statuses);
    void stopPermissionWatch();
    bool isWatchingPermissions() const { return m_permissionWatch.has_value(); }
    // "Allow" on a row.
    void allow(Permission permission);
    // The permission the help line is about: the first missing one, else the microphone.
    Permission helpPermission() const;

    // Try it.
    QString spokenText() const;
    void tryItAppear();
    void tryItDisappear();
    void followPartialTranscript();
    void handleRecognizedText(const std::optional<QString> &text);
    void skipTryIt();
    void advanceToFirstWords();
    bool isFilling() const { return m_fillTask && !m_fillTask->isFinished(); }

    // "Start using it": marks onboarding done, saves, counts, starts listening, applies the
    // login item, closes the window (closeRequested) and opens the dashboard.
    void finishOnboarding(const std::function<void(bool)> &applyLoginItem);

signals:
    // `animated`: the automatic advance to the first words, the one animated change.
    void stepChanged(bool animated);
    void grantedChanged();
    void downloadDoneChanged();
    void downloadFractionChanged();
    void helloDoneChanged();
    void showMockBarChanged();
    void revealedWordsChanged(bool animated);
    void closeRequested();

private:
    void setStep(int step, bool animated = false);
    void setHelloDone();
    void setRevealedWords(int words, bool animated);
    void completeInkFill();

    OnboardingAccess m_access;
    Permissions m_permissions;
    std::unique_ptr<KnowMeDownloadStep> m_engineStep;
    int m_step = 0;
    QMap<Permission, bool> m_granted;
    bool m_downloadDone = false;
    bool m_helloDone = false;
    std::optional<TaskHandle> m_permissionWatch;
    bool m_helloWaved = false;
    bool m_showMockBar = false;
    int m_revealedWords = 0;
    std::optional<TaskHandle> m_fillTask;
    double m_downloadFraction = 0;
    bool m_reduceMotion = false;
};
