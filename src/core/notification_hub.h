#pragma once

#include <QObject>
#include <QString>

// The process's in-process notification centre: one signal per notification name. Posting
// may happen on any thread; observers connect with a context object and receive the signal on
// that object's thread.
class NotificationHub : public QObject {
    Q_OBJECT

public:
    static constexpr const char *retryTranscriptionName = "vntRetryTranscription";
    static constexpr const char *openDashboardName = "vntOpenDashboard";
    static constexpr const char *playHelloName = "vntPlayHello";
    static constexpr const char *csatCelebrateName = "vnt.csat.celebrate";

    static NotificationHub &instance();

    // Posts a notification by name; unknown names are ignored.
    void post(const QString &name);
    void postRetryTranscription() { emit retryTranscription(); }

signals:
    // "vntRetryTranscription": the user asked to transcribe the kept audio of the last take again.
    void retryTranscription();
    // "vntOpenDashboard": open the dashboard window (the poster activates the program).
    void openDashboard();
    // "vntPlayHello": play the tray icon's hello animation.
    void playHello();
    // "vnt.csat.celebrate": the user gave five stars; the dashboard may throw confetti.
    void csatCelebrate();

private:
    NotificationHub() = default;
};
