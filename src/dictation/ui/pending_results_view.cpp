#include "dictation/ui/pending_results_view.h"

#include "core/ui/accessible_announcement.h"
#include "core/ui/app_scheme.h"
#include "core/ui/palette.h"
#include "core/ui/window_keys.h"
#include "dictation/pending_results.h"
#include "dictation/ui/pending_result_row.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace {

QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

void setPointSizeScale(QWidget *widget, double scale, bool bold = false)
{
    QFont font = widget->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    widget->setFont(font);
}

void setInk(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

QString PendingResultsView::noticeInWindow(const QString &notice)
{
    QString shown = notice;
    shown.replace(QStringLiteral("Use Copy in Review results"), QStringLiteral("Use Copy here"));
    return shown;
}

PendingResultsView::PendingResultsView(PendingResults &controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setWindowTitle(QString::fromUtf8(title));
    setObjectName(QString::fromLatin1(windowIdentifier));
    setMinimumSize(480, 300);
    // Takes the focus when the last result goes, so the keyboard still has a place in the window.
    setFocusPolicy(Qt::ClickFocus);
    WindowKeys::install(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto *title = new QLabel(QStringLiteral("Dictation results"), this);
    title->setObjectName(QStringLiteral("title"));
    setPointSizeScale(title, 1.5, true);
    layout->addWidget(title);

    m_explanation = wrappedLabel(
        QStringLiteral("Finished dictation may be copied automatically when the setting is on and the clipboard is "
                       "available. Copy here again whenever you need it. Results stay in memory until dismissed or "
                       "quit; save anything you need before quitting. Other apps and clipboard managers may retain "
                       "copied text."),
        this);
    m_explanation->setObjectName(QStringLiteral("explanation"));
    setPointSizeScale(m_explanation, 0.85);
    layout->addWidget(m_explanation);

    m_emptyLine = wrappedLabel(QStringLiteral("No results waiting to copy."), this);
    m_emptyLine->setObjectName(QStringLiteral("emptyLine"));
    layout->addWidget(m_emptyLine);

    m_scroll = new QScrollArea(this);
    // The rows' buttons take the keyboard focus, and the list scrolls to them.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_rows = new QWidget(m_scroll);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 4, 0);
    m_rowsLayout->setSpacing(12);
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_rows);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rows->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    connect(&m_controller, &PendingResults::lifecycleChanged, this, &PendingResultsView::followResults);
    followResults();
    restyle();
}

void PendingResultsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The application's palette is the widget's only once the change has reached it.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        restyle();
}

void PendingResultsView::restyle()
{
    const bool dark = AppScheme::isDark();
    const QColor secondary = dark ? Palette::secondaryInkDark() : Palette::secondaryInkLight();
    setInk(m_explanation, secondary);
    setInk(m_emptyLine, secondary);
    for (PendingResultRow *row : std::as_const(m_rowOf))
        row->restyle(dark);
}

// Rows are kept per result: a new result adds its row at the top, a changed one is retitled in
// place (the focus stays on its button), and a dismissed one hands the focus to the row that
// takes its place.
void PendingResultsView::followResults()
{
    const auto &pending = m_controller.lifecycle().pending;
    m_emptyLine->setVisible(pending.isEmpty());
    QSet<QUuid> wanted;
    for (const auto &entry : pending)
        wanted.insert(entry.id);

    // Where the focus was, when it was on a row that goes: the same button of the row that then
    // stands in its place.
    QPointer<QWidget> focused = focusWidget();
    int focusIndex = -1;
    bool focusOnCopy = true;
    for (auto it = m_rowOf.begin(); it != m_rowOf.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        PendingResultRow *row = it.value();
        if (focused && row->isAncestorOf(focused)) {
            focusIndex = m_rowsLayout->indexOf(row);
            focusOnCopy = focused != row->dismissButton();
        }
        m_rowsLayout->removeWidget(row);
        // A row whose button is being clicked must outlive the click.
        row->setProperty("dying", true);
        row->hide();
        row->deleteLater();
        it = m_rowOf.erase(it);
    }

    const bool dark = AppScheme::isDark();
    int index = 0;
    for (const auto &entry : pending) {
        DictationLifecycle::Pending shown = entry;
        shown.notice = noticeInWindow(entry.notice);
        PendingResultRow *row = m_rowOf.value(entry.id);
        if (!row) {
            row = new PendingResultRow(shown, m_rows);
            row->restyle(dark);
            const QUuid id = entry.id;
            connect(row, &PendingResultRow::copyRequested, this, [this, id] { m_controller.copyPendingResult(id); });
            connect(row, &PendingResultRow::dismissRequested, this, [this, id] {
                m_controller.dismissPendingResult(id);
                // The card just goes, and the focus moves on: the dismissal itself is told.
                AccessibleAnnouncement::announce(this, QStringLiteral("Result dismissed"));
            });
            m_rowOf.insert(id, row);
        } else {
            row->setEntry(shown);
        }
        if (m_rowsLayout->indexOf(row) != index) {
            m_rowsLayout->removeWidget(row);
            m_rowsLayout->insertWidget(index, row);
        }
        ++index;
    }

    if (focusIndex >= 0) {
        const int rows = m_rowsLayout->count() - 1; // less the closing stretch
        if (rows > 0) {
            auto *next
                = static_cast<PendingResultRow *>(m_rowsLayout->itemAt(std::min(focusIndex, rows - 1))->widget());
            QPushButton *button = focusOnCopy ? next->copyButton() : next->dismissButton();
            button->setFocus(Qt::OtherFocusReason);
            m_scroll->ensureWidgetVisible(button);
        } else {
            setFocus(Qt::OtherFocusReason);
        }
    }
}
