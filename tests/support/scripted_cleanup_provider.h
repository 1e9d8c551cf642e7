#pragma once

#include "cleanup/cleanup_provider.h"
#include "cleanup/rewrite_failure.h"

#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class Clock;

// A cleanup provider for controller tests: answers with scripted replies in order. A reply can
// take time on the given clock (so a 20 s deadline can be passed without waiting) or wait
// until the test releases it.
class ScriptedCleanupProvider : public CleanupProvider {
public:
    struct Reply {
        QString text;
        std::exception_ptr error;
        std::chrono::milliseconds delay{0};
        bool hold = false;
    };

    explicit ScriptedCleanupProvider(Clock &clock)
        : m_clock(clock)
    {
    }

    QCoro::Task<QString> rewrite(QString text, Settings::Style style, QString reference, RewriteMode mode,
                                 CancellationToken token) override;

    void queue(Reply reply) { m_replies.append(std::move(reply)); }
    void queueText(const QString &text) { queue({text, nullptr, {}, false}); }
    void queueFailure(RewriteFailure failure)
    {
        queue({{}, std::make_exception_ptr(RewriteFailureError(failure)), {}, false});
    }
    // Lets held rewrites answer.
    void release();

    struct Call {
        QString text;
        Settings::Style style;
        QString reference;
        RewriteMode mode;
    };
    const QList<Call> &calls() const { return m_calls; }

private:
    Clock &m_clock;
    QList<Reply> m_replies;
    QList<Call> m_calls;
    QList<std::function<void()>> m_wakers;
};
