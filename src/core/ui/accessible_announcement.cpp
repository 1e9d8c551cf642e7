#include "core/ui/accessible_announcement.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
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

// The window whose notice carries a text: the context's own while it is on screen, otherwise the
// active window or any window on screen; none when nothing is on screen, since the notice of a
// hidden window never appears (and would appear, stale, when the window is shown again).
QWidget *hostFor(QWidget *context)
{
    QWidget *own = context ? context->window() : nullptr;
    if (own && own->isVisible())
        return own;
    if (QWidget *active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowType() != Qt::Popup && top->windowType() != Qt::ToolTip
            && top->windowType() != Qt::SplashScreen)
            return top;
    }
    return nullptr;
}

// The application's texts in turn: when the last one appeared and the polite text waiting.
class AnnouncementQueue : public QObject {
public:
    static AnnouncementQueue &instance()
    {
        static QPointer<AnnouncementQueue> queue;
        if (!queue)
            queue = new AnnouncementQueue(QCoreApplication::instance());
        return *queue;
    }

    void add(QWidget *context, const QString &text, AccessibleAnnouncement::Urgency urgency)
    {
        if (urgency == AccessibleAnnouncement::Urgency::Assertive) {
            m_pending.clear();
            m_wait.stop();
            present(context, text);
            return;
        }
        const qint64 since = m_lastShown.isValid() ? m_lastShown.elapsed() : kPoliteGapMs;
        if (since >= kPoliteGapMs && !m_wait.isActive()) {
            present(context, text);
            return;
        }
        m_pending = text;
        m_pendingContext = context;
        if (!m_wait.isActive())
            m_wait.start(int(std::max<qint64>(0, kPoliteGapMs - since)));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A hidden window's notices stay hidden when it is shown again, or they would be spoken
        // again; they are kept until their time is up, for a screen reader still reading them.
        if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()) {
            for (QPointer<QWidget> &notice : m_notices) {
                if (notice && notice->window() == watched)
                    notice->hide();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    explicit AnnouncementQueue(QObject *parent)
        : QObject(parent)
    {
        m_wait.setSingleShot(true);
        connect(&m_wait, &QTimer::timeout, this, [this] {
            const QString text = std::exchange(m_pending, QString());
            if (!text.isEmpty())
                present(m_pendingContext, text);
        });
    }

    // A new notice each time: a screen reader that reads the name a moment after the event reads
    // this text, not the one after it.
    void present(QWidget *context, const QString &text)
    {
        QWidget *host = hostFor(context);
        if (!host)
            return;
        installFactory();
        host->removeEventFilter(this);
        host->installEventFilter(this);
        auto *notice = new QWidget(host);
        notice->setObjectName(QStringLiteral("accessibleAnnouncement"));
        notice->setProperty(kNoticeProperty, true);
        notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        notice->setFocusPolicy(Qt::NoFocus);
        notice->setGeometry(0, 0, 1, 1);
        notice->setAccessibleName(text);
        notice->show(); // appears: "object:state-changed:showing", which screen readers speak
        QTimer::singleShot(kNoticeLifetimeMs, notice, &QObject::deleteLater);
        m_notices.removeAll(nullptr);
        m_notices.append(notice);
        while (m_notices.size() > kNoticesKept) {
            if (QWidget *old = m_notices.takeFirst())
                old->deleteLater();
        }
        m_lastShown.start();
    }

    QTimer m_wait;
    QElapsedTimer m_lastShown;
    QString m_pending;
    QPointer<QWidget> m_pendingContext;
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
    if (!spoken.isEmpty())
        AnnouncementQueue::instance().add(context, spoken, urgency);
}

} // namespace AccessibleAnnouncement
