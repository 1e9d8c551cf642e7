#pragma once

#include "core/async/task_handle.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

class SpeechModelSelection;

// What the interface shows about getting the chosen speech model ready: a status line, a
// detail line under failures, and whether "Try again" is offered. Main thread only. Each
// begin() or effective reset() starts a new generation; work of an older generation never
// touches what the user sees.
class ModelPreparationStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString errorDetail READ errorDetail NOTIFY errorDetailChanged)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY canRetryChanged)

public:
    explicit ModelPreparationStatus(QObject *parent = nullptr);
    ~ModelPreparationStatus() override;

    // Null when there is none.
    QString message() const { return m_message.value_or(QString()); }
    QString errorDetail() const { return m_errorDetail.value_or(QString()); }
    bool hasMessage() const { return m_message.has_value(); }
    bool hasErrorDetail() const { return m_errorDetail.has_value(); }
    bool canRetry() const { return m_canRetry; }
    // How much of the model has been downloaded, in percent, while the message tells a download.
    std::optional<double> downloadPercent() const { return m_downloadPercent; }
    qint64 generation() const { return m_generation; }
    std::optional<QString> target() const { return m_target; }
    bool isRunning() const { return !m_task.isFinished(); }
    // The failure shown, or null.
    std::exception_ptr failure() const { return m_failure; }

    // Back to idle, unless `model` is the one being prepared.
    void reset(const QString &model);
    // Select, download and load `model` through `controller`, reporting as it goes.
    void begin(const QString &model, SpeechModelSelection &controller);
    void reportProgress(qint64 generation, qint64 completed, qint64 total);

    static QString preparingText();
    static QString readyText();
    static QString downloadingText(qint64 completed, qint64 total);

signals:
    void messageChanged();
    void errorDetailChanged();
    void canRetryChanged();
    // The preparation task of a generation has ended (whatever the outcome); for observers
    // and tests.
    void preparationEnded(qint64 generation);

private:
    QCoro::Task<void> run(QString model, QPointer<SpeechModelSelection> controller, qint64 generation,
                          CancellationToken token);
    void fail(qint64 generation, std::exception_ptr error);
    // `percent`: the share downloaded when the message tells a download.
    void setMessage(std::optional<QString> value, std::optional<double> percent = std::nullopt);
    void setErrorDetail(std::optional<QString> value);
    void setCanRetry(bool value);

    std::optional<QString> m_message;
    std::optional<double> m_downloadPercent;
    std::optional<QString> m_errorDetail;
    bool m_canRetry = false;
    qint64 m_generation = 0;
    std::exception_ptr m_failure;
    qint64 m_settled = -1; // the generation whose outcome is shown
    std::optional<QString> m_target;
    TaskHandle m_task;
};
