#pragma once

#include "settings/backend.h"

#include <QUrl>

// The base address of each cloud service. The program uses `production()`; tests point the
// providers at a local server instead.
struct CloudEndpoints {
    QUrl openrouter;
    QUrl openai;
    QUrl anthropic;
    QUrl groq;

    static CloudEndpoints production();
    // Every service on one base address (for tests).
    static CloudEndpoints allAt(const QUrl &base);

    // The full request address for a backend: base address plus the service's path.
    QUrl endpoint(Backend backend) const;
};

// Whether the backend speaks the messages dialect rather than chat completions.
bool usesMessagesDialect(Backend backend);
