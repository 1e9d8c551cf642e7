#include "shell/ui/accessible_announcement.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

const char *const kNoticeProperty = "vanteloAnnouncement";

// How long a polite text waits after the one before it, so that a quick succession (transcribing,
// then the result) neither cuts every text off nor speaks a state already gone.
constexpr int kPoliteGapMs = 800;
// A notice stays in the tree long enough for a screen reader to read its name from its event,
// then goes; a few at most are kept.
constexpr int kNoticeLifetimeMs = 10000;
constexpr int kNoticesKept = 4;

QAccessibleInterface *noticeFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType() || !object->property(kNoticeProperty).toBool())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
}

void installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(noticeFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// The window whose notices carry the texts: the context's own while it is on screen, otherwise
// the active window or any window on screen, since a notice of a hidden window never appears.
QWidget *hostFor(QWidget *context)
{
    QWidget *own = context ? context->window() : nullptr;
    if (own && own->isVisible())
        return own;
    if (QWidget *active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && !(top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip))
            return top;
    }
    return own;
}

// Per window: when the last text appeared and the polite text waiting for its turn.
class AnnouncementQueue : public QObject {
public:
    explicit AnnouncementQueue(QWidget *host) : QObject(host), m_host(host)
    {
        setObjectName(QStringLiteral("accessibleAnnouncementQueue"));
        m_wait.setSingleShot(true);
        connect(&m_wait, &QTimer::timeout, this, [this] {
            const QString text = std::exchange(m_pending, QString());
            if (!text.isEmpty())
                present(text);
        });
    }

    static AnnouncementQueue *of(QWidget *host)
    {
        if (auto *queue = host->findChild<AnnouncementQueue *>(QStringLiteral("accessibleAnnouncementQueue"),
                                                               Qt::FindDirectChildrenOnly))
            return queue;
        return new AnnouncementQueue(host);
    }

    void add(const QString &text, AccessibleAnnouncement::Urgency urgency)
    {
        if (urgency == AccessibleAnnouncement::Urgency::Assertive) {
            m_pending.clear();
            m_wait.stop();
            present(text);
            return;
        }
        const qint64 since = m_lastShown.isValid() ? m_lastShown.elapsed() : kPoliteGapMs;
        if (since >= kPoliteGapMs && !m_wait.isActive()) {
            present(text);
            return;
        }
        m_pending = text;
        if (!m_wait.isActive())
            m_wait.start(int(std::max<qint64>(0, kPoliteGapMs - since)));
    }

private:
    // A new notice each time: a screen reader that reads the name a moment after the event reads
    // this text, not the one after it.
    void present(const QString &text)
    {
        installFactory();
        auto *notice = new QWidget(m_host);
        notice->setObjectName(QStringLiteral("accessibleAnnouncement"));
        notice->setProperty(kNoticeProperty, true);
        notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        notice->setFocusPolicy(Qt::NoFocus);
        notice->setGeometry(0, 0, 1, 1);
        notice->setAccessibleName(text);
        notice->show(); // appears: "object:state-changed:showing", which screen readers speak
        QTimer::singleShot(kNoticeLifetimeMs, notice, &QObject::deleteLater);
        m_notices.append(notice);
        m_notices.removeAll(nullptr);
        while (m_notices.size() > kNoticesKept) {
            if (QWidget *old = m_notices.takeFirst())
                old->deleteLater();
        }
        m_lastShown.start();
    }

    QWidget *m_host;
    QTimer m_wait;
    QElapsedTimer m_lastShown;
    QString m_pending;
    QList<QPointer<QWidget>> m_notices;
};

} // namespace

namespace AccessibleAnnouncement {

QString spokenForm(const QString &text)
{
    QString out = text;
    for (const QString &separator : {QStringLiteral(" — "), QStringLiteral(" · "), QStringLiteral(" → ")})
        out.replace(separator, QStringLiteral(", "));
    QList<char32_t> kept;
    for (const uint c : out.toUcs4()) {
        const QChar::Category category = QChar::category(char32_t(c));
        const bool drawn = category == QChar::Symbol_Other || (category == QChar::Symbol_Math && c > 0xff)
                        || c == 0x2039 || c == 0x203a; // ‹ ›
        if (!drawn)
            kept.append(char32_t(c));
    }
    QString spoken = QString::fromUcs4(kept.constData(), kept.size());
    spoken = spoken.simplified();
    while (!spoken.isEmpty() && (spoken.front() == QLatin1Char(',') || spoken.front().isSpace()))
        spoken.remove(0, 1);
    return spoken;
}

void announce(QWidget *context, const QString &text, Urgency urgency)
{
    const QString spoken = spokenForm(text);
    QWidget *host = hostFor(context);
    if (spoken.isEmpty() || !host)
        return;
    AnnouncementQueue::of(host)->add(spoken, urgency);
}

} // namespace AccessibleAnnouncement
