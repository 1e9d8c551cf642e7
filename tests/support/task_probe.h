#pragma once

#include <QString>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Watches a running task from a test: whether it has finished, its value or its error.
//   auto probe = TaskProbe<QString>::watch(transcriber.transcribe(...));
//   QVERIFY(probe->wait());
template <typename T>
class TaskProbe {
public:
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;

    static std::shared_ptr<TaskProbe> watch(QCoro::Task<T> task)
    {
        auto probe = std::make_shared<TaskProbe>();
        run(probe, std::move(task));
        return probe;
    }

    // Runs `task` to its end and gives its value, or throws its error (a time-out throws too), so
    // a failing task fails the test instead of hanging it.
    static Value result(QCoro::Task<T> task, int timeoutMs = 30000)
    {
        const auto probe = watch(std::move(task));
        if (!probe->wait(timeoutMs))
            throw std::runtime_error("the task did not finish in time");
        if (probe->m_error)
            std::rethrow_exception(probe->m_error);
        return *probe->m_value;
    }

    bool finished() const { return m_finished; }
    bool failed() const { return m_error != nullptr; }
    const std::optional<Value> &value() const { return m_value; }
    std::exception_ptr error() const { return m_error; }

    // Spins the event loop until the task has finished (false on time-out).
    bool wait(int timeoutMs = 10000) const
    {
        return QTest::qWaitFor([this] { return m_finished; }, timeoutMs);
    }

    template <typename E>
    bool failedWith() const
    {
        if (!m_error)
            return false;
        try {
            std::rethrow_exception(m_error);
        } catch (const E &) {
            return true;
        } catch (...) {
            return false;
        }
    }

    QString errorText() const
    {
        if (!m_error)
            return {};
        try {
            std::rethrow_exception(m_error);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
            return QStringLiteral("(unknown)");
        }
    }

private:
    static QCoro::Task<void> run(std::shared_ptr<TaskProbe> probe, QCoro::Task<T> task)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                probe->m_value = true;
            } else {
                probe->m_value = co_await task;
            }
        } catch (...) {
            probe->m_error = std::current_exception();
        }
        probe->m_finished = true;
    }

    bool m_finished = false;
    std::optional<Value> m_value;
    std::exception_ptr m_error;
};

// Runs a task to its end and gives its value (true for a task without one). Unlike
// QCoro::waitFor, a task that throws fails the caller with its error instead of leaving it
// waiting for good, and a task that never ends fails after `timeoutMs`.
template <typename T>
auto runToEnd(QCoro::Task<T> task, int timeoutMs = 30000)
{
    return TaskProbe<T>::result(std::move(task), timeoutMs);
}
