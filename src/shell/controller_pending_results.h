#pragma once

#include "dictation/pending_results.h"

class AppController;

// The program's pending results: the controller's lifecycle and its copy and dismiss.
class ControllerPendingResults : public PendingResults {
    Q_OBJECT

public:
    explicit ControllerPendingResults(AppController &controller, QObject *parent = nullptr);

    const DictationLifecycle &lifecycle() const override;
    void copyPendingResult(const QUuid &id) override;
    void dismissPendingResult(const QUuid &id) override;

private:
    AppController &m_controller;
};
