#pragma once

#include <QObject>
#include <QString>

#include <optional>

class MeetingStore;

// The one alert of the meetings window, titled "Meetings": the failures of what the window
// asked for, and every error the library publishes.
class MeetingsAlert : public QObject {
    Q_OBJECT

public:
    explicit MeetingsAlert(MeetingStore &store, QObject *parent = nullptr);

    std::optional<QString> message() const { return m_message; }
    // Told on every call: the same failure twice is shown twice.
    void show(const QString &text);
    void dismiss();

signals:
    void messageChanged();

private:
    std::optional<QString> m_message;
};
