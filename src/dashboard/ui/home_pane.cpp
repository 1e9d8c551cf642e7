#include "dashboard/ui/home_pane.h"

#include "core/locale_dates.h"
#include "core/ui/app_buttons.h"
#include "core/ui/eliding_tool_button.h"
#include "core/ui/focus_ring.h"
#include "core/ui/look.h"

#include "core/clock.h"
#include "core/ui/accessible_controls.h"
#include "core/ui/fitted_text_label.h"
#include "core/ui/palette.h"
#include "dashboard/dashboard_formatters.h"
#include "dashboard/dashboard_state.h"
#include "dictation/dictation_activity.h"
#include "platform/ui/app_identity_icon.h"
#include "settings/history_store.h"
#include "settings/settings_source.h"
#include "settings/storage_notices.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace DashboardUi;

namespace {

// Seven days of minutes as columns: figure, bar, weekday letter; the last one is today.
class WeekChart : public QWidget {
public:
    WeekChart(QList<qint64> minutes, QStringList letters, const Look &look, QWidget *parent)
        : QWidget(parent)
        , m_minutes(std::move(minutes))
        , m_letters(std::move(letters))
        , m_look(look)
    {
        setFixedHeight(160);
        setObjectName(QStringLiteral("weekChart"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        qint64 scale = 1;
        for (qint64 m : m_minutes)
            scale = std::max(scale, m);
        const int columns = int(m_minutes.size());
        const double spacing = 10;
        const double columnWidth = (width() - spacing * (columns - 1)) / columns;
        const QFont letterFont = UiFont::logical(10);
        const QFont letterFontToday = UiFont::logical(10, QFont::DemiBold);
        const double letterHeight = QFontMetricsF(letterFont).height();
        for (int i = 0; i < columns; ++i) {
            const bool today = i == columns - 1;
            const double left = i * (columnWidth + spacing);
            // From the bottom up: letter, 4 px, bar, 4 px, figure.
            const double letterTop = height() - letterHeight;
            painter.setFont(today ? letterFontToday : letterFont);
            painter.setPen(today ? m_look.ink : m_look.secondaryInk);
            painter.drawText(QRectF(left, letterTop, columnWidth, letterHeight), Qt::AlignCenter,
                             i < m_letters.size() ? m_letters.at(i) : QString());
            const double barHeight = HomePane::barHeight(m_minutes.at(i), scale);
            const double barWidth = std::min(52.0, columnWidth);
            const QRectF bar(left + (columnWidth - barWidth) / 2, letterTop - 4 - barHeight, barWidth, barHeight);
            QPainterPath path;
            const double top = std::min(6.0, barHeight / 2);
            const double bottom = std::min(2.0, barHeight / 2);
            path.moveTo(bar.left(), bar.bottom() - bottom);
            path.lineTo(bar.left(), bar.top() + top);
            path.quadTo(bar.topLeft(), QPointF(bar.left() + top, bar.top()));
            path.lineTo(bar.right() - top, bar.top());
            path.quadTo(bar.topRight(), QPointF(bar.right(), bar.top() + top));
            path.lineTo(bar.right(), bar.bottom() - bottom);
            path.quadTo(bar.bottomRight(), QPointF(bar.right() - bottom, bar.bottom()));
            path.lineTo(bar.left() + bottom, bar.bottom());
            path.quadTo(bar.bottomLeft(), QPointF(bar.left(), bar.bottom() - bottom));
            path.closeSubpath();
            painter.fillPath(path,
                             today ? Palette::accentMid()
                                   : (m_look.dark ? QColor(255, 255, 255, qRound(0.13 * 255))
                                                  : QColor(0, 0, 0, qRound(0.12 * 255))));
            const QFont figureFont = UiFont::logical(10.5, today ? QFont::DemiBold : QFont::Normal);
            const double figureHeight = QFontMetricsF(figureFont).height();
            painter.setFont(figureFont);
            // Today's figure is text: the appearance's accent ink, which reads on the card.
            painter.setPen(today ? m_look.accent : m_look.tertiaryInk);
            painter.drawText(QRectF(left, bar.top() - 4 - figureHeight, columnWidth, figureHeight), Qt::AlignCenter,
                             QString::number(m_minutes.at(i)));
        }
    }

private:
    QList<qint64> m_minutes;
    QStringList m_letters;
    Look m_look;
};

// The stacked share of the top applications, with the rest as a quiet remainder.
class ShareBar : public QWidget {
public:
    ShareBar(QList<double> fractions, bool dark, QWidget *parent)
        : QWidget(parent)
        , m_fractions(std::move(fractions))
        , m_dark(dark)
    {
        setFixedHeight(10);
        setObjectName(QStringLiteral("shareBar"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 5, 5);
        painter.setClipPath(clip);
        const double w = width();
        double x = 0;
        double sum = 0;
        for (int i = 0; i < m_fractions.size(); ++i) {
            const double segment = std::max(2.0, w * m_fractions.at(i));
            painter.fillRect(QRectF(x, 0, segment, height()), withAlpha(Palette::accentMid(), 1 - 0.13 * i));
            x += segment + 1.5;
            sum += m_fractions.at(i);
        }
        if (sum < 0.999 && x < w)
            painter.fillRect(QRectF(x, 0, w - x, height()),
                             m_dark ? QColor(255, 255, 255, qRound(0.1 * 255)) : QColor(0, 0, 0, qRound(0.1 * 255)));
    }

private:
    QList<double> m_fractions;
    bool m_dark;
};

QVBoxLayout *cardColumn(QWidget *card, int left, int top, int right, int bottom)
{
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(left, top, right, bottom);
    column->setSpacing(0);
    return column;
}
} // namespace

HomePane::HomePane(DashboardContext &context, QWidget *parent)
    : RebuildingView(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("homePane"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(14);
    HistoryStore &history = context.history;
    connect(&history, &HistoryStore::entriesChanged, this, &HomePane::scheduleFiguresUpdate);
    connect(&history, &HistoryStore::dailyWordsChanged, this, &HomePane::scheduleFiguresUpdate);
    connect(&history, &HistoryStore::appWordsChanged, this, &HomePane::scheduleFiguresUpdate);
    connect(&history, &HistoryStore::firstEntryChanged, this, &HomePane::scheduleFiguresUpdate);
    connect(&history, &HistoryStore::saveFailingChanged, this, &HomePane::scheduleRebuild);
    connect(&context.settings, &SettingsSource::settingsChanged, this, &HomePane::scheduleRebuild);
    connect(&context.dictation, &DictationActivity::lifecycleChanged, this, &HomePane::scheduleResultsUpdate);
    connect(&context.state, &DashboardState::menuBarIconVisibleChanged, this, &HomePane::scheduleRebuild);
    // Whether dictation is off, and why, shows on Home too.
    connect(&context.dictation, &DictationActivity::isListeningChanged, this, &HomePane::scheduleRebuild);
    connect(&context.dictation, &DictationActivity::pausedUntilChanged, this, &HomePane::scheduleRebuild);
    connect(&context.dictation, &DictationActivity::hotkeyUnavailableReasonChanged, this, &HomePane::scheduleRebuild);
    connect(&StorageNotices::instance(), &StorageNotices::changed, this, &HomePane::scheduleRebuild);
    rebuildNow();
}

void HomePane::showEvent(QShowEvent *event)
{
    RebuildingView::showEvent(event);
    // Each showing of Home looks again whether the tray icon can be seen.
    if (!event->spontaneous())
        m_context.state.setMenuBarIconVisible(m_context.trayIconVisible && m_context.trayIconVisible());
}

double HomePane::barHeight(qint64 minutes, qint64 scale)
{
    return std::max(4.96, 124.0 * double(minutes) / double(std::max<qint64>(scale, 1)));
}

void HomePane::rebuild()
{
    m_look = m_context.look();
    auto *column = static_cast<QVBoxLayout *>(layout());
    clearLayout(column);
    m_resultRows.clear();
    m_resultColumn = nullptr;
    m_resultCount = nullptr;
    if (!m_context.state.menuBarIconVisible())
        column->addWidget(noTrayBanner());
    const StorageNotices &storage = StorageNotices::instance();
    if (!storage.unwritableFolder().isEmpty())
        column->addWidget(warningBanner(QStringLiteral("dataFolderUnwritableBanner"), StorageNotices::unwritableTitle(),
                                        StorageNotices::unwritableText(storage.unwritableFolder()), true));
    if (QWidget *damaged = damagedFilesBanner())
        column->addWidget(damaged);
    if (m_context.history.saveFailing())
        column->addWidget(historyUnsavedBanner());
    const DictationActivity &dictation = m_context.dictation;
    if (!dictation.isListening() && !dictation.pausedUntil())
        column->addWidget(dictationOffBanner());
    m_results = nullptr;
    updateResults();
    column->addWidget(m_timeBack = timeBackRow());
    column->addWidget(m_weekChart = weekChartCard());
    column->addWidget(m_appsAndRecent = appsAndRecentRow());
}

void HomePane::scheduleResultsUpdate()
{
    scheduleOnce(m_resultsScheduled, &HomePane::updateResults);
}

void HomePane::scheduleFiguresUpdate()
{
    scheduleOnce(m_figuresScheduled, &HomePane::updateFigures);
}

void HomePane::scheduleOnce(bool &scheduled, void (HomePane::*update)())
{
    if (std::exchange(scheduled, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this, &scheduled, update] {
            scheduled = false;
            (this->*update)();
        },
        Qt::QueuedConnection);
}

void HomePane::replaceSection(QPointer<QWidget> &slot, QWidget *fresh)
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    if (slot) {
        delete column->replaceWidget(slot, fresh);
        delete slot.data();
    } else {
        column->addWidget(fresh);
    }
    slot = fresh;
}

// The history figures (time back, first words, the week, where and what was dictated) are made
// again from the store; the results section and the notice above them are left alone.
void HomePane::updateFigures()
{
    m_look = m_context.look();
    replaceSection(m_timeBack, timeBackRow());
    replaceSection(m_weekChart, weekChartCard());
    replaceSection(m_appsAndRecent, appsAndRecentRow());
}

// Rows are kept per result: a new result adds its row at the top, a dismissed one takes only its
// own row away, and a changed state only retitles its row.
void HomePane::updateResults()
{
    const QList<DictationLifecycle::Pending> &pending = m_context.dictation.lifecycle().pending;
    if (pending.isEmpty()) {
        delete m_results.data();
        m_results = nullptr;
        m_resultRows.clear();
        m_resultColumn = nullptr;
        m_resultCount = nullptr;
        m_expanded.clear();
        return;
    }
    if (!m_results) {
        m_look = m_context.look();
        auto *column = static_cast<QVBoxLayout *>(layout());
        m_results = pendingResultsSection();
        column->insertWidget(m_context.state.menuBarIconVisible() ? 0 : 1, m_results);
    }
    const qsizetype shown = std::min<qsizetype>(pending.size(), shownResults);
    QSet<QUuid> wanted;
    for (qsizetype i = 0; i < shown; ++i)
        wanted.insert(pending.at(i).id);
    for (auto it = m_resultRows.begin(); it != m_resultRows.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        delete it->group;
        it = m_resultRows.erase(it);
    }
    for (qsizetype i = 0; i < shown; ++i) {
        const DictationLifecycle::Pending &result = pending.at(i);
        auto found = m_resultRows.find(result.id);
        if (found == m_resultRows.end())
            found = m_resultRows.insert(result.id, resultRow(result.id, result.text, m_results));
        // Rows tell their dictations apart by when they came and how they begin; what became of
        // each is the line below.
        const QString title = resultTitle(result);
        static_cast<ElidingToolButton *>(found->title)->setTitle(title);
        const QString status = resultStatus(result);
        if (found->status->text() != status)
            found->status->setText(status);
        const QString name = title + QStringLiteral(". ") + status;
        if (found->title->accessibleName() != name)
            found->title->setAccessibleName(name);
        // Moving a row that is already in place would only make its layout work again.
        if (const int at = m_resultColumn->indexOf(found->group); at != int(i)) {
            if (at >= 0)
                m_resultColumn->removeWidget(found->group);
            m_resultColumn->insertWidget(int(i), found->group);
        }
    }
    // Tab meets the rows as they stand, newest first, each row's controls after its title: a new
    // row is made after the others and would otherwise be reached last, after the whole pane.
    QWidget *previous = nullptr;
    for (qsizetype i = 0; i < shown; ++i) {
        const ResultRow &row = m_resultRows.value(pending.at(i).id);
        QList<QWidget *> chain{row.title};
        for (QWidget *child : row.group->findChildren<QWidget *>()) {
            if (child != row.title && (child->focusPolicy() & Qt::TabFocus))
                chain << child;
        }
        for (QWidget *widget : std::as_const(chain)) {
            if (previous)
                QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
    }
    // What is open is remembered only for results that are still there.
    for (auto it = m_expanded.begin(); it != m_expanded.end();) {
        if (std::any_of(pending.cbegin(), pending.cend(), [&](const auto &result) { return result.id == *it; }))
            ++it;
        else
            it = m_expanded.erase(it);
    }
    m_resultCount->setVisible(pending.size() > shown);
    if (pending.size() > shown)
        m_resultCount->setText(QStringLiteral("Showing the newest %1 of %2 results. All of them are under "
                                              "\u201CReview results / Copy\u2026\u201D in the Vantelo menu.")
                                   .arg(shown)
                                   .arg(pending.size()));
}

// An amber notice: a warning sign read out by nothing (the title says it all), a title and why.
QWidget *HomePane::warningBanner(const QString &objectName, const QString &title, const QString &body,
                                 bool selectableBody)
{
    auto *banner
        = new RoundedBox(withAlpha(Palette::warningAmber(), 0.08), withAlpha(Palette::warningAmber(), 0.35), 12, this);
    banner->setObjectName(objectName);
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    QLabel *symbol = text(QStringLiteral("\u26A0"), 16, QFont::Normal, Palette::warningAmber(), banner);
    AccessibleControls::setDecorative(symbol);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(text(title, 13, QFont::DemiBold, m_look.ink, banner));
    QLabel *explanation = text(body, 12, QFont::Normal, m_look.secondaryInk, banner);
    explanation->setWordWrap(true);
    if (selectableBody)
        explanation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(explanation);
    row->addLayout(texts, 1);
    return banner;
}

QWidget *HomePane::noTrayBanner()
{
    return warningBanner(
        QStringLiteral("noTrayBanner"), QStringLiteral("This desktop shows no tray, so the waveform icon is hidden."),
        QStringLiteral("Dictation still works \u2014 the push-to-talk key doesn't need the icon, and everything in the "
                       "icon's menu is under \u201CVantelo menu\u201D in this window's sidebar. To see the icon, turn "
                       "on tray support for your desktop: on GNOME, install and enable the AppIndicator extension "
                       "(package gnome-shell-extension-appindicator), then log out and back in."));
}

// Stays until a history save succeeds, so a failure is not lost with the take that met it.
QWidget *HomePane::historyUnsavedBanner()
{
    const QString folder = m_context.history.writer().file(HistoryWriter::entries).folder();
    return warningBanner(
        QStringLiteral("historyUnsavedBanner"), QStringLiteral("Your latest dictations are not being saved."),
        QStringLiteral("Vantelo could not write its history in %1, so what you dictated since then is kept only "
                       "until Vantelo quits. Check that the folder can be written and has free space; this notice "
                       "goes away once the history is saved again.")
            .arg(QDir::toNativeSeparators(folder)),
        true);
}

// Files found damaged at start (the settings are told in the welcome window): which, what
// started empty and where each copy was kept, until the user puts the notice away.
QWidget *HomePane::damagedFilesBanner()
{
    QStringList lines;
    for (const StorageNotices::DamagedFile &file : StorageNotices::instance().damaged()) {
        if (!StorageNotices::isSettings(file))
            lines << StorageNotices::describe(file);
    }
    if (lines.isEmpty())
        return nullptr;
    QWidget *banner = warningBanner(QStringLiteral("damagedFilesBanner"),
                                    lines.size() == 1 ? QStringLiteral("A file of yours could not be read.")
                                                      : QStringLiteral("Some files of yours could not be read."),
                                    lines.join(QLatin1Char('\n')), true);
    auto *dismiss = new QPushButton(QStringLiteral("Dismiss"), banner);
    dismiss->setObjectName(QStringLiteral("dismissDamagedFiles"));
    static_cast<QHBoxLayout *>(banner->layout())->addWidget(dismiss, 0, Qt::AlignTop);
    connect(dismiss, &QPushButton::clicked, this, [] {
        StorageNotices &notices = StorageNotices::instance();
        for (const StorageNotices::DamagedFile &file : notices.damaged()) {
            if (!StorageNotices::isSettings(file))
                notices.dismissDamaged(file.fileName);
        }
    });
    return banner;
}

QWidget *HomePane::dictationOffBanner()
{
    const DictationActivity &dictation = m_context.dictation;
    auto *banner
        = new RoundedBox(withAlpha(Palette::warningAmber(), 0.08), withAlpha(Palette::warningAmber(), 0.35), 12, this);
    banner->setObjectName(QStringLiteral("dictationOffBanner"));
    auto *texts = new QVBoxLayout(banner);
    texts->setContentsMargins(14, 14, 14, 14);
    texts->setSpacing(3);
    texts->addWidget(text(QStringLiteral("Dictation is off"), 13, QFont::DemiBold, m_look.ink, banner));
    // The key watch's own reason says best why, then the last error; otherwise where to look.
    QString why = dictation.hotkeyUnavailableReason();
    if (why.isEmpty())
        why = dictation.lastError().value_or(QString());
    const QString menu = m_context.state.menuBarIconVisible()
        ? QStringLiteral("the tray icon\u2019s menu")
        : QStringLiteral("\u201CVantelo menu\u201D in this window\u2019s sidebar");
    const QString where = QStringLiteral("Turn it on with \u201CTurn On Dictation\u201D in %1; \u201CSetup & "
                                         "Permissions\u2026\u201D there shows what it needs.")
                              .arg(menu);
    QLabel *explanation
        = text(why.isEmpty() ? where : why + QLatin1Char(' ') + where, 12, QFont::Normal, m_look.secondaryInk, banner);
    explanation->setWordWrap(true);
    // A keyboard user reaches it and a screen reader reads it.
    explanation->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    explanation->setFocusPolicy(Qt::TabFocus);
    texts->addWidget(explanation);
    return banner;
}

// "14:32 · Can we push the review to Thursday? I…"
QString HomePane::resultTitle(const DictationLifecycle::Pending &result) const
{
    QString title = DashboardText::excerpt(result.text, 60);
    if (title.size() < result.text.simplified().size())
        title += QChar(0x2026);
    const QDateTime keptAt = m_context.dictation.lifecycle().keptAt.value(result.id);
    if (!keptAt.isValid())
        return title;
    return LocaleDates::time(keptAt.toLocalTime().time(), QLocale()) + QStringLiteral(" \u00B7 ") + title;
}

// What became of the result and why, said as this card offers it: its own Copy is beside it.
QString HomePane::resultStatus(const DictationLifecycle::Pending &result)
{
    QString notice = result.notice;
    notice.replace(QStringLiteral("Use Copy in Review results"), QStringLiteral("Use Copy here"));
    return (result.completed ? QStringLiteral("Copied or paste dispatched") : QStringLiteral("Waiting for Copy"))
        + QStringLiteral(" \u00B7 ") + notice;
}

QWidget *HomePane::pendingResultsSection()
{
    // A card like the others of the pane.
    RoundedBox *section = makeCard(m_look, this);
    section->setObjectName(QStringLiteral("pendingResults"));
    QVBoxLayout *column = cardColumn(section, 24, 20, 24, 20);
    column->setSpacing(8);
    column->addWidget(text(QStringLiteral("Dictation results"), 14, QFont::DemiBold, m_look.ink, section));
    QLabel *caption
        = text(QStringLiteral("All session results are kept until you dismiss them or quit. Waiting results "
                              "have not been copied or paste-dispatched; copied or dispatched results "
                              "remain available to copy again."),
               11, QFont::Normal, m_look.secondaryInk, section);
    caption->setWordWrap(true);
    column->addWidget(caption);
    m_resultColumn = new QVBoxLayout;
    m_resultColumn->setContentsMargins(0, 0, 0, 0);
    m_resultColumn->setSpacing(8);
    column->addLayout(m_resultColumn);
    m_resultCount = text(QString(), 11, QFont::Normal, m_look.secondaryInk, section);
    m_resultCount->setObjectName(QStringLiteral("pendingResultCount"));
    m_resultCount->setWordWrap(true);
    m_resultCount->hide();
    column->addWidget(m_resultCount);
    return section;
}

HomePane::ResultRow HomePane::resultRow(const QUuid &id, const QString &resultText, QWidget *section)
{
    DictationActivity &dictation = m_context.dictation;
    auto *group = new QWidget(section);
    group->setObjectName(QStringLiteral("pendingResult"));
    auto *groupColumn = new QVBoxLayout(group);
    groupColumn->setContentsMargins(0, 0, 0, 0);
    groupColumn->setSpacing(6);
    auto *toggle = new ElidingToolButton(QStringLiteral("Waiting…"), group);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toggle->setObjectName(QStringLiteral("pendingTitle"));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setCheckable(true);
    // A disclosure row, not a pressed button: open or closed, it keeps the card's ground.
    toggle->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 2px 0; }"));
    toggle->setFont(UiFont::logical(12.5));
    setTextColor(toggle, m_look.ink);
    FocusRing::attach(toggle, m_look.accent, 4);
    const bool expanded = m_expanded.contains(id);
    toggle->setChecked(expanded);
    toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    groupColumn->addWidget(toggle);
    QLabel *status = text(QString(), 11, QFont::Normal, m_look.secondaryInk, group);
    status->setObjectName(QStringLiteral("pendingStatus"));
    status->setWordWrap(true);
    status->setContentsMargins(22, 0, 0, 0);
    groupColumn->addWidget(status);
    // The text and its buttons are made when the result is first opened: a long session
    // keeps many results, and most of them stay closed.
    QPointer<QWidget> content;
    const auto makeContent = [group, groupColumn, id, resultText, dictation = &dictation, look = m_look] {
        auto *made = new QWidget(group);
        auto *contentColumn = new QVBoxLayout(made);
        contentColumn->setContentsMargins(22, 2, 0, 4);
        contentColumn->setSpacing(8);
        auto *body = new QPlainTextEdit(made);
        body->setObjectName(QStringLiteral("pendingText"));
        body->setReadOnly(true);
        body->setPlainText(resultText);
        body->setFont(UiFont::logical(12.5));
        body->setMaximumHeight(160);
        body->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // As tall as its lines, up to the most it shows before it scrolls.
        const auto fitHeight = [body](const QSizeF &lines) {
            const int margins = int(2 * body->document()->documentMargin()) + 2 * body->frameWidth() + 4;
            body->setFixedHeight(
                std::min(160, int(std::ceil(lines.height())) * body->fontMetrics().lineSpacing() + margins));
        };
        QObject::connect(body->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, body,
                         fitHeight);
        fitHeight(QSizeF(0, 1));
        // The dashboard's own field: its quiet fill and ink in either scheme, no sunken frame.
        body->setFrameShape(QFrame::NoFrame);
        QPalette palette = body->palette();
        palette.setColor(QPalette::Base, look.quietFill);
        palette.setColor(QPalette::Text, look.ink);
        body->setPalette(palette);
        FocusRing::attach(body, look.accent, 6);
        contentColumn->addWidget(body);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        auto *copy = new QPushButton(QStringLiteral("Copy"), made);
        auto *dismiss = new QPushButton(QStringLiteral("Dismiss"), made);
        AppButtons::style(copy, AppButtons::Kind::primary, look.dark);
        AppButtons::style(dismiss, AppButtons::Kind::quiet, look.dark);
        // Each waiting result has its pair: the names say which one they act on.
        copy->setAccessibleName(QStringLiteral("Copy: ") + DashboardText::excerpt(resultText));
        dismiss->setAccessibleName(QStringLiteral("Dismiss: ") + DashboardText::excerpt(resultText));
        buttons->addWidget(copy);
        buttons->addWidget(dismiss);
        buttons->addStretch(1);
        contentColumn->addLayout(buttons);
        groupColumn->addWidget(made);
        connect(copy, &QPushButton::clicked, dictation, [dictation, id] { dictation->copyPendingResult(id); });
        connect(dismiss, &QPushButton::clicked, dictation, [dictation, id] { dictation->dismissPendingResult(id); });
        return made;
    };
    if (expanded)
        content = makeContent();
    connect(toggle, &QToolButton::toggled, this, [this, id, toggle, content, makeContent](bool open) mutable {
        if (open)
            m_expanded.insert(id);
        else
            m_expanded.remove(id);
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        if (open && !content)
            content = makeContent();
        if (content)
            content->setVisible(open);
    });
    return {group, toggle, status};
}

QWidget *HomePane::timeBackRow()
{
    const HistoryStore &history = m_context.history;
    const Settings &settings = m_context.settings.settings();
    const qint64 totalWords = history.totalWords();
    const qint64 minutes = HistoryStore::minutesSaved(totalWords);

    auto *row = new QWidget(this);
    row->setFixedHeight(256);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(14);

    // TIME BACK
    RoundedBox *card = makeCard(m_look, row);
    card->setObjectName(QStringLiteral("timeBackCard"));
    QVBoxLayout *column = cardColumn(card, 24, 22, 24, 22);
    QLabel *eyebrow = text(QStringLiteral("TIME BACK"), 11, QFont::DemiBold, m_look.secondaryInk, card);
    eyebrow->setFont(UiFont::logical(11, QFont::DemiBold, true, 0.77));
    column->addWidget(eyebrow);
    column->addSpacing(10);
    auto *figure = new QHBoxLayout;
    figure->setSpacing(3);
    QStringList figureParts;
    for (const auto &[number, unit] : DashboardText::timeBackFigure(minutes)) {
        QLabel *n = text(number, 68, QFont::Bold, m_look.ink, card);
        n->setFont(UiFont::logical(68, QFont::Bold, false, -3.06));
        figure->addWidget(n, 0, Qt::AlignBaseline);
        figure->addWidget(text(unit, 26, QFont::DemiBold, m_look.secondaryInk, card), 0, Qt::AlignBaseline);
        figure->addSpacing(8);
        figureParts << number + unit;
    }
    figure->addStretch(1);
    auto *figureBox = new QWidget(card);
    figureBox->setObjectName(QStringLiteral("timeBackFigure"));
    figureBox->setAccessibleName(figureParts.join(QLatin1Char(' ')));
    AccessibleControls::setStaticText(figureBox);
    figureBox->setLayout(figure);
    figure->setContentsMargins(0, 0, 0, 0);
    column->addWidget(figureBox);
    QLabel *subtitle = text(DashboardText::timeBackSubtitle(minutes, settings.hotkey, settings.firstUseDate), 14.5,
                            QFont::Normal, m_look.secondaryInk, card);
    subtitle->setObjectName(QStringLiteral("timeBackSubtitle"));
    subtitle->setWordWrap(true);
    subtitle->setMaximumWidth(340);
    column->addSpacing(14);
    column->addWidget(subtitle);
    column->addStretch(1);
    column->addWidget(new Hairline(m_look.hairline, card));
    column->addSpacing(15);
    auto *counts = new QHBoxLayout;
    counts->setSpacing(16);
    auto addCount = [&](const QString &value, const QString &name) {
        QLabel *label = text(value, 12, QFont::Normal, m_look.secondaryInk, card);
        label->setObjectName(name);
        counts->addWidget(label);
    };
    addCount(DashboardText::counted(totalWords, QStringLiteral("word"), QStringLiteral("words")),
             QStringLiteral("wordCount"));
    counts->addWidget(new Dot(3, m_look.tertiaryInk, card));
    addCount(DashboardText::counted(history.entries().size(), QStringLiteral("take"), QStringLiteral("takes")),
             QStringLiteral("takeCount"));
    if (const int streak = history.streakDays(); streak >= 1) {
        counts->addWidget(new Dot(3, m_look.tertiaryInk, card));
        addCount(DashboardText::counted(streak, QStringLiteral("day running"), QStringLiteral("days running")),
                 QStringLiteral("streakCount"));
    }
    counts->addStretch(1);
    column->addLayout(counts);
    rowLayout->addWidget(card, 1);

    // YOUR FIRST WORDS
    RoundedBox *first = makeCard(m_look, row);
    first->setObjectName(QStringLiteral("firstWordsCard"));
    first->setFixedWidth(300);
    QVBoxLayout *firstColumn = cardColumn(first, 20, 22, 20, 22);
    QLabel *firstEyebrow = text(QStringLiteral("YOUR FIRST WORDS"), 11, QFont::DemiBold,
                                m_look.dark ? Palette::positiveDark() : Palette::positiveLight(), first);
    firstEyebrow->setFont(UiFont::logical(11, QFont::DemiBold, true, 0.77));
    firstColumn->addWidget(firstEyebrow);
    firstColumn->addSpacing(12);
    if (const std::optional<HistoryEntry> entry = history.firstEntry()) {
        // A long first take is cut at a word rather than run out of the card.
        auto *words = new FittedTextLabel(entry->text, 4, first);
        words->setFont(UiFont::logical(15, QFont::Medium));
        setTextColor(words, m_look.ink);
        words->setObjectName(QStringLiteral("firstWordsText"));
        words->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        words->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        firstColumn->addWidget(words, 1);
        QLabel *date = text(DashboardText::firstWordsDateLine(entry->timestamp, entry->app), 11.5, QFont::Normal,
                            m_look.tertiaryInk, first);
        date->setObjectName(QStringLiteral("firstWordsDate"));
        firstColumn->addWidget(date);
    } else {
        QLabel *hint = text(QStringLiteral("Your first dictation lands here \u2014 and stays."), 13, QFont::Normal,
                            m_look.secondaryInk, first);
        hint->setObjectName(QStringLiteral("firstWordsEmpty"));
        hint->setWordWrap(true);
        firstColumn->addWidget(hint);
        firstColumn->addStretch(1);
    }
    rowLayout->addWidget(first);
    return row;
}

QWidget *HomePane::weekChartCard()
{
    const QList<qint64> minutes = m_context.history.lastWeekMinutes();
    qint64 total = 0;
    for (qint64 m : minutes)
        total += m;
    RoundedBox *card = makeCard(m_look, this);
    card->setObjectName(QStringLiteral("weekChartCard"));
    QVBoxLayout *column = cardColumn(card, 20, 18, 20, 18);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(text(QStringLiteral("This week"), 13, QFont::Bold, m_look.ink, card), 0, Qt::AlignBaseline);
    header->addWidget(text(QStringLiteral("minutes returned per day"), 11, QFont::Normal, m_look.secondaryInk, card), 0,
                      Qt::AlignBaseline);
    header->addStretch(1);
    QLabel *totalLabel = text(DashboardText::formatMinutes(total) + QStringLiteral(" total"), 11.5, QFont::Normal,
                              m_look.secondaryInk, card);
    totalLabel->setObjectName(QStringLiteral("weekTotal"));
    header->addWidget(totalLabel, 0, Qt::AlignBaseline);
    column->addLayout(header);
    column->addSpacing(8);
    column->addWidget(new WeekChart(minutes, DashboardText::weekdayLetters(m_context.clock.now()), m_look, card));
    return card;
}

QWidget *HomePane::appsAndRecentRow()
{
    const HistoryStore &history = m_context.history;
    auto *row = new QWidget(this);
    // Four applications need a little more than the usual height; the row grows for them.
    row->setMinimumHeight(214);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(14);

    const QList<HistoryStore::AppShare> shares = history.appBreakdown();
    if (shares.size() >= 2) {
        RoundedBox *card = makeCard(m_look, row);
        card->setObjectName(QStringLiteral("whereYouDictateCard"));
        QVBoxLayout *column = cardColumn(card, 20, 20, 20, 20);
        column->addWidget(text(QStringLiteral("Where you dictate"), 13, QFont::Bold, m_look.ink, card));
        column->addSpacing(14);
        const QList<HistoryStore::AppShare> top = shares.mid(0, 4);
        QList<double> fractions;
        for (const auto &share : top)
            fractions << share.share;
        column->addWidget(new ShareBar(fractions, m_look.dark, card));
        column->addSpacing(14);
        for (int i = 0; i < top.size(); ++i) {
            const HistoryStore::AppShare &share = top.at(i);
            auto *line = new QWidget(card);
            line->setObjectName(QStringLiteral("appShareRow"));
            line->setToolTip(DashboardText::appShareTooltip(share.app, share.share, share.words));
            auto *lineLayout = new QHBoxLayout(line);
            lineLayout->setContentsMargins(0, 0, 0, 0);
            lineLayout->setSpacing(10);
            auto *label = new AppIdentityLabel(share.app, 24, 10, share.share,
                                               withAlpha(Palette::accentMid(), 1 - 0.13 * i), m_look.hairline, line);
            label->setFont(UiFont::logical(12.5));
            setTextColor(label, m_look.ink);
            lineLayout->addWidget(label);
            lineLayout->addStretch(1);
            lineLayout->addWidget(text(QString::number(DashboardText::wholePercent(share.share)) + QLatin1Char('%'),
                                       12.5, QFont::DemiBold, m_look.ink, line));
            column->addWidget(line);
            if (i + 1 < top.size())
                column->addSpacing(i + 1 < top.size() ? 12 : 0);
        }
        column->addStretch(1);
        rowLayout->addWidget(card, 1);
    }

    RoundedBox *recent = makeCard(m_look, row);
    recent->setObjectName(QStringLiteral("recentCard"));
    QVBoxLayout *column = cardColumn(recent, 20, 20, 20, 20);
    auto *header = new QHBoxLayout;
    header->addWidget(text(QStringLiteral("Recent"), 13, QFont::Bold, m_look.ink, recent));
    header->addStretch(1);
    auto *seeAll = new QPushButton(QStringLiteral("See all"), recent);
    seeAll->setObjectName(QStringLiteral("seeAll"));
    seeAll->setFlat(true);
    seeAll->setCursor(Qt::PointingHandCursor);
    seeAll->setFont(UiFont::logical(11.5));
    seeAll->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 0; }")
            .arg(m_look.accent.name()));
    FocusRing::attach(seeAll, m_look.accent, 3);
    connect(seeAll, &QPushButton::clicked, &m_context.state,
            [state = &m_context.state] { state->selectPane(DashboardPane::history); });
    header->addWidget(seeAll);
    column->addLayout(header);
    const QList<HistoryEntry> entries = history.entries().mid(0, 3);
    if (entries.isEmpty()) {
        column->addSpacing(12);
        QLabel *nothing = text(QStringLiteral("Nothing yet."), 13, QFont::Normal, m_look.secondaryInk, recent);
        nothing->setObjectName(QStringLiteral("recentEmpty"));
        column->addWidget(nothing);
    } else {
        column->addSpacing(6);
        for (int k = 0; k < entries.size(); ++k) {
            const HistoryEntry &entry = entries.at(k);
            auto *line = new QWidget(recent);
            line->setObjectName(QStringLiteral("recentRow"));
            auto *lineLayout = new QHBoxLayout(line);
            lineLayout->setContentsMargins(0, 9, 0, 9);
            lineLayout->setSpacing(10);
            QLabel *time
                = text(DashboardText::timeOfDay(entry.timestamp), 11, QFont::Normal, m_look.secondaryInk, line);
            // At least the room the layout asks for; wider where the locale writes a longer time.
            time->setFixedWidth(std::max(46, time->sizeHint().width()));
            lineLayout->addWidget(time);
            auto *pill = new RoundedBox(m_look.quietFill, Qt::transparent, 5, line);
            auto *pillLayout = new QHBoxLayout(pill);
            pillLayout->setContentsMargins(6, 2, 6, 2);
            auto *app = new AppIdentityLabel(entry.app, 16, 5, std::nullopt, palette().color(QPalette::Highlight),
                                             Qt::transparent, pill);
            app->setFont(UiFont::logical(10, QFont::Bold));
            setTextColor(app, m_look.secondaryInk);
            pillLayout->addWidget(app);
            lineLayout->addWidget(pill);
            auto *body = new ElidedLabel(entry.text, UiFont::logical(12.5), m_look.ink, line);
            body->setObjectName(QStringLiteral("recentText"));
            lineLayout->addWidget(body, 1);
            column->addWidget(line);
            if (k + 1 < entries.size())
                column->addWidget(new Hairline(m_look.hairline, recent));
        }
    }
    column->addStretch(1);
    column->addWidget(text(QStringLiteral("Stored on this computer. Audio is discarded the moment it's transcribed."),
                           11, QFont::Normal, m_look.tertiaryInk, recent));
    rowLayout->addWidget(recent, 1);
    return row;
}
