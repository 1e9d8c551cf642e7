#include "meetings/ui/meetings_sidebar.h"

#include "core/ui/accessible_announcement.h"
#include "core/ui/accessible_controls.h"
#include "core/ui/accessible_progress.h"
#include "core/ui/ui_font.h"
#include "meetings/meeting_deletion.h"
#include "meetings/meeting_formatting.h"
#include "meetings/meeting_recording_control.h"
#include "meetings/meeting_store.h"
#include "meetings/meeting_transcription_control.h"
#include "meetings/meetings_view_state.h"

#include <QApplication>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace MeetingsStyle;

namespace {

QPushButton *controlButton(const QString &text, const QString &symbol, const QString &role, QWidget *parent)
{
    auto *button = new QPushButton(symbolIcon(symbol), text, parent);
    button->setProperty("role", role);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(28);
    button->setFont(UiFont::pixels(13, role.isEmpty() ? QFont::Normal : QFont::DemiBold));
    ringOnFocus(button);
    return button;
}

QPushButton *linkButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("role", QStringLiteral("link"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(UiFont::pixels(12));
    ringOnFocus(button, 3);
    return button;
}

// `text` wrapped at `width` in `font`, cut after `lines` lines with an ellipsis when it needs more.
QString elidedToLines(const QString &text, const QFont &font, int width, int lines)
{
    if (width <= 0 || lines < 1)
        return text;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    bool more = false;
    for (int count = 0;; ++count) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (count == lines) {
            more = true;
            break;
        }
        lastStart = line.textStart();
    }
    layout.endLayout();
    if (!more)
        return text;
    // The last line shown takes the rest of the text, cut with an ellipsis.
    return text.left(lastStart) + QFontMetrics(font).elidedText(text.mid(lastStart), Qt::ElideRight, width);
}

} // namespace

MeetingLibraryRow::MeetingLibraryRow(const QUuid &id, QWidget *parent)
    : QFrame(parent)
    , m_id(id)
{
    setObjectName(QStringLiteral("libraryRow"));
    setFocusPolicy(Qt::StrongFocus);
    ringOnFocus(this);
    setCursor(Qt::PointingHandCursor);
    AccessibleControls::setClickable(this, QAccessible::ListItem);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(11, 11, 11, 11);
    layout->setSpacing(10);
    m_symbol = plainLabel(symbolGlyph(QStringLiteral("waveform")), this, 13);
    m_symbol->setFixedWidth(16);
    AccessibleControls::setDecorative(m_symbol);
    m_symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(m_symbol, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(5);
    m_title = plainLabel(QString(), this, 13, QString(), QFont::Medium);
    m_title->setObjectName(QStringLiteral("rowTitle"));
    m_title->setWordWrap(true);
    m_title->setMaximumHeight(QFontMetrics(m_title->font()).lineSpacing() * 2 + 2);
    m_title->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_subtitle = plainLabel(QString(), this, 11, QStringLiteral("secondary"));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    layout->addLayout(texts, 1);
}

void MeetingLibraryRow::display(const QString &title, const QString &subtitle, const QString &tooltip,
                                const QString &accessibleName, bool selected)
{
    m_fullTitle = title;
    fitTitle();
    m_subtitle->setText(subtitle);
    m_subtitle->setToolTip(tooltip);
    setAccessibleName(accessibleName);
    const QString symbolRole = selected ? QStringLiteral("accent") : QStringLiteral("secondary");
    // A row not yet shown takes its style when it is first shown: restyling it now would do
    // that work twice for every row of a large library.
    if (!testAttribute(Qt::WA_WState_Polished)) {
        setProperty("selected", selected);
        m_symbol->setProperty("role", symbolRole);
        return;
    }
    setFlag(this, "selected", selected);
    setRole(m_symbol, symbolRole);
}

void MeetingLibraryRow::fitTitle()
{
    const QString shown = elidedToLines(m_fullTitle, m_title->font(), m_title->contentsRect().width(), 2);
    m_title->setText(shown);
    m_title->setToolTip(shown == m_fullTitle ? QString() : m_fullTitle);
}

void MeetingLibraryRow::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    fitTitle();
}

void MeetingLibraryRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

void MeetingLibraryRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

MeetingElapsedRow::MeetingElapsedRow(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    auto *dot = new QLabel(this);
    dot->setProperty("role", QStringLiteral("dot"));
    dot->setFixedSize(7, 7);
    layout->addWidget(dot);
    m_text = plainLabel(QString(), this, 11, QStringLiteral("secondary"), QFont::Medium);
    m_text->setObjectName(QStringLiteral("elapsedText"));
    layout->addWidget(m_text);
    layout->addStretch(1);
}

void MeetingElapsedRow::display(bool paused, double seconds)
{
    m_text->setText((paused ? QStringLiteral("Paused \u00B7 ") : QStringLiteral("Recording \u00B7 "))
                    + MeetingFormatting::formatMeetingDuration(seconds));
}

QString MeetingElapsedRow::text() const
{
    return m_text->text();
}

MeetingsSidebar::MeetingsSidebar(MeetingsViewState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("sidebar"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(220);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title block.
    auto *titleBlock = new QVBoxLayout();
    titleBlock->setContentsMargins(18, 22, 18, 20);
    titleBlock->setSpacing(7);
    titleBlock->addWidget(plainLabel(QStringLiteral("Meetings"), this, 21, QString(), QFont::DemiBold));
    titleBlock->addWidget(
        plainLabel(QStringLiteral("Recordings & meeting notes"), this, 11, QStringLiteral("secondary")));
    column->addLayout(titleBlock);

    // Recording controls.
    auto *controls = new QVBoxLayout();
    controls->setContentsMargins(16, 0, 16, 20);
    controls->setSpacing(8);
    m_record = controlButton(QStringLiteral("Record meeting"), QStringLiteral("record.circle"),
                             QStringLiteral("prominent"), this);
    m_record->setObjectName(QStringLiteral("recordMeeting"));
    m_stop = controlButton(QStringLiteral("Stop recording"), QStringLiteral("stop.fill"), QStringLiteral("destructive"),
                           this);
    m_stop->setObjectName(QStringLiteral("stopRecording"));
    m_pause = controlButton(QStringLiteral("Pause recording"), QStringLiteral("pause.fill"), QString(), this);
    m_pause->setObjectName(QStringLiteral("pauseRecording"));
    m_elapsed = new MeetingElapsedRow(this);
    m_elapsed->setObjectName(QStringLiteral("elapsed"));
    m_import
        = controlButton(QStringLiteral("Import audio\u2026"), QStringLiteral("square.and.arrow.down"), QString(), this);
    m_import->setObjectName(QStringLiteral("importAudio"));
    m_disclaimer = linkButton(QStringLiteral("Recording disclaimer\u2026"), this);
    m_disclaimer->setObjectName(QStringLiteral("recordingDisclaimer"));
    m_reset = linkButton(QStringLiteral("Reset recording disclaimer"), this);
    m_reset->setObjectName(QStringLiteral("resetDisclaimer"));
    m_status = plainLabel(QString(), this, 11, QStringLiteral("secondary"));
    m_status->setObjectName(QStringLiteral("transcriptionStatus"));
    AccessibleProgress::attach(m_status, QStringLiteral("Transcription status"));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignHCenter);
    m_cancelTranscription = linkButton(QStringLiteral("Cancel transcription"), this);
    m_cancelTranscription->setObjectName(QStringLiteral("cancelTranscription"));
    for (QWidget *widget :
         {static_cast<QWidget *>(m_record), static_cast<QWidget *>(m_stop), static_cast<QWidget *>(m_pause),
          static_cast<QWidget *>(m_elapsed), static_cast<QWidget *>(m_import)})
        controls->addWidget(widget);
    controls->addWidget(m_disclaimer, 0, Qt::AlignHCenter);
    controls->addWidget(m_reset, 0, Qt::AlignHCenter);
    controls->addWidget(m_status);
    controls->addWidget(m_cancelTranscription, 0, Qt::AlignHCenter);
    column->addLayout(controls);

    connect(m_record, &QPushButton::clicked, this, [this] { m_state.recordTapped(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_state.recording().stopTapped(); });
    connect(m_pause, &QPushButton::clicked, this, [this] { m_state.recording().togglePause(); });
    connect(m_import, &QPushButton::clicked, this, &MeetingsSidebar::importRequested);
    connect(m_disclaimer, &QPushButton::clicked, this, [this] { m_state.showDisclaimer(); });
    connect(m_reset, &QPushButton::clicked, this, [this] { m_state.resetDisclaimer(); });
    connect(m_cancelTranscription, &QPushButton::clicked, this,
            [this] { m_state.transcription().cancelTranscription(); });
    // The status line just goes away when a transcription ends: its end is told, as an outcome
    // (at once), so that the notes' news coming right after it cannot take its place.
    connect(&m_state.store(), &MeetingStore::transcriptionFinished, this, [this] {
        AccessibleAnnouncement::announce(m_status, QStringLiteral("Transcription finished"),
                                         AccessibleAnnouncement::Urgency::Assertive);
    });
    // Told from the event loop, not from inside the deletion's own reply, while the library's
    // rows are still being redrawn around it.
    connect(
        &m_state.deletion(), &MeetingDeletion::meetingDeleted, this,
        [this] { AccessibleAnnouncement::announce(this, QStringLiteral("Meeting deleted")); }, Qt::QueuedConnection);

    // Library header.
    auto *header = new QHBoxLayout();
    header->setContentsMargins(18, 0, 18, 8);
    header->addWidget(caption(QStringLiteral("LIBRARY"), this, 1.5));
    header->addStretch(1);
    m_count = plainLabel(QStringLiteral("0"), this, 11, QStringLiteral("secondary"));
    m_count->setObjectName(QStringLiteral("libraryCount"));
    QFont countFont = m_count->font();
    countFont.setStyleHint(QFont::Monospace);
    countFont.setFamily(QStringLiteral("monospace"));
    m_count->setFont(countFont);
    header->addWidget(m_count);
    column->addLayout(header);

    // An empty library says so right under its header, where the rows would start.
    m_emptyLine = plainLabel(QStringLiteral("Nothing here yet. Record a conversation or import an audio file."), this,
                             12, QStringLiteral("secondary"));
    m_emptyLine->setObjectName(QStringLiteral("emptyLibrary"));
    m_emptyLine->setWordWrap(true);
    auto *emptyRow = new QHBoxLayout();
    emptyRow->setContentsMargins(18, 4, 18, 12);
    emptyRow->addWidget(m_emptyLine);
    column->addLayout(emptyRow);

    // The list.
    auto *scroll = new QScrollArea(this);
    // The rows take the keyboard focus, and the list scrolls to the focused one.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget(scroll);
    m_list->setObjectName(QStringLiteral("libraryList"));
    // The rows sit in pages of their own: the list is still their parent for a screen reader.
    m_list->setAccessibleName(QStringLiteral("Meetings"));
    AccessibleControls::setList(m_list);
    m_listLayout = new QVBoxLayout(m_list);
    // Room above and below for a focused row's ring.
    m_listLayout->setContentsMargins(8, 3, 8, 3);
    m_listLayout->setSpacing(4);
    m_listLayout->addStretch(1);
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);

    auto *divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setAttribute(Qt::WA_StyledBackground, true);
    divider->setFixedHeight(1);
    auto *dividerRow = new QHBoxLayout();
    dividerRow->setContentsMargins(16, 0, 16, 0);
    dividerRow->addWidget(divider);
    column->addLayout(dividerRow);

    auto *footer = plainLabel(QStringLiteral("Stored locally on this computer \u00B7 no uploads"), this, 10,
                              QStringLiteral("secondary"));
    footer->setObjectName(QStringLiteral("privacyFooter"));
    footer->setWordWrap(true);
    auto *footerRow = new QHBoxLayout();
    footerRow->setContentsMargins(16, 16, 16, 16);
    footerRow->addWidget(footer);
    column->addLayout(footerRow);
}

void MeetingsSidebar::refresh()
{
    const MeetingStore &store = m_state.store();
    const bool recording = store.isRecording();
    const bool blocked = m_state.isMeetingActionBlocked();
    // The button the user pressed gives way to its opposite: the focus goes along to where the
    // user can act next, never to what merely follows in the column (the disclaimer link), and
    // the change is told, as the buttons only swap.
    // The window's focus child: also while the consent sheet above it has the keyboard.
    QWidget *focused = window()->focusWidget();
    const bool started = recording && m_toldRecording == false;
    const bool stopped = !recording && m_toldRecording == true;
    m_toldRecording = recording;
    // Record is disabled while the start is on its way, which moves the focus on by itself:
    // noted, so that Stop takes it back once it is shown.
    if (!recording && blocked && focused == m_record)
        m_focusToStop = true;
    if (started) {
        // A recording is no import: the focus that passed over Import on the way is not its.
        m_focusFollowsImport = false;
        m_stop->setVisible(true);
        if (!focused || focused == m_record || !focused->isVisible() || (m_focusToStop && isAncestorOf(focused)))
            m_stop->setFocus(Qt::OtherFocusReason);
        AccessibleAnnouncement::announce(m_stop, QStringLiteral("Recording started"));
    } else if (stopped) {
        if (focused == m_stop || focused == m_pause) {
            m_focusAfterStop = true;
            focusSelectedMeeting();
        }
        AccessibleAnnouncement::announce(this, QStringLiteral("Recording stopped"));
    }
    if (recording || !blocked)
        m_focusToStop = false;
    m_record->setVisible(!recording);
    m_record->setEnabled(!blocked);
    m_stop->setVisible(recording);
    m_pause->setVisible(recording);
    m_elapsed->setVisible(recording);
    if (store.isPaused()) {
        m_pause->setText(QStringLiteral("Resume recording"));
        m_pause->setIcon(symbolIcon(QStringLiteral("play.fill")));
    } else {
        m_pause->setText(QStringLiteral("Pause recording"));
        m_pause->setIcon(symbolIcon(QStringLiteral("pause.fill")));
    }
    // The renamed button is not spoken: the change it confirms is told.
    const std::optional<bool> paused = recording ? std::optional<bool>(store.isPaused()) : std::nullopt;
    if (paused && m_toldPaused && *paused != *m_toldPaused)
        AccessibleAnnouncement::announce(
            m_pause, *paused ? QStringLiteral("Recording paused") : QStringLiteral("Recording resumed"));
    m_toldPaused = paused;
    m_reset->setVisible(m_state.recording().consentDismissed());
    const auto status = store.transcriptionStatus();
    m_status->setVisible(status.has_value());
    m_status->setText(status.value_or(QString()));
    AccessibleProgress::setValue(m_status, store.transcriptionPercent());
    // A screen reader tells a progress bar's value only now and then, and not at all where the
    // focus is in another window: the halfway point of a saved recording's transcription is told
    // once, the end by its own notice (a live recording's catching up comes and goes instead).
    const std::optional<double> percent = store.transcriptionPercent();
    if (!percent || *percent < 50.0 || recording) {
        m_toldHalfway = false;
    } else if (!m_toldHalfway && *percent < 100.0) {
        m_toldHalfway = true;
        AccessibleAnnouncement::announce(m_status, QStringLiteral("%1% transcribed").arg(qRound(*percent)));
    }

    m_cancelTranscription->setVisible(m_state.transcription().canCancelTranscription());
    m_cancelTranscription->setText(store.isImporting() ? QStringLiteral("Cancel import")
                                                       : QStringLiteral("Cancel transcription"));
    // Import gives way while the file comes in. Left to the toolkit, its focus would pass to the
    // next control (the disclaimer link); it goes to what follows the import instead: its cancel
    // link while the file is copied, then the new meeting (see below).
    if (blocked && m_import->hasFocus() && !m_focusAfterStop && !m_focusToStop && !recording) {
        m_focusFollowsImport = true;
        m_selectedBeforeImport = m_state.selectedID();
        if (m_cancelTranscription->isVisibleTo(this))
            m_cancelTranscription->setFocus(Qt::OtherFocusReason);
    }
    m_import->setEnabled(!blocked);
    m_count->setText(QString::number(store.meetings().size()));
    QString unreadable = m_state.transcription().unreadableLibraryText();
    // The file's path is one long word: it may break after each folder.
    unreadable.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    m_emptyLine->setText(unreadable.isEmpty()
                             ? QStringLiteral("Nothing here yet. Record a conversation or import an audio file.")
                             : unreadable);
    // The sidebar's width is fixed: the line gets the height its wrapped text needs there.
    m_emptyLine->setMinimumHeight(m_emptyLine->heightForWidth(width() - 36));
    m_emptyLine->setVisible(store.meetings().isEmpty());
    tick();
    rebuildList();
    followImport(blocked);
    if (m_focusAfterStop) {
        m_focusAfterStop = false;
        QWidget *now = window()->focusWidget();
        if (!now || !now->isVisible() || !now->isEnabled() || now == m_disclaimer || now == m_record)
            focusSelectedMeeting();
    }
}

void MeetingsSidebar::focusSelectedMeeting()
{
    const std::optional<QUuid> selected = m_state.selectedID();
    MeetingLibraryRow *target = nullptr;
    for (MeetingLibraryRow *row : std::as_const(m_rows)) {
        if (!row->isVisibleTo(this))
            continue;
        if (!target || (selected && row->meetingID() == *selected))
            target = row;
        if (selected && row->meetingID() == *selected)
            break;
    }
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

void MeetingsSidebar::followImport(bool importRunning)
{
    if (!m_focusFollowsImport)
        return;
    const std::optional<QUuid> selected = m_state.selectedID();
    const bool newMeeting = selected && selected != m_selectedBeforeImport;
    if (!newMeeting && importRunning)
        return;
    m_focusFollowsImport = false;
    // Unless the user has gone elsewhere meanwhile, the focus moves to the imported meeting, or
    // back to Import when none came in.
    QWidget *focused = QApplication::focusWidget();
    if (focused && !isAncestorOf(focused))
        return;
    if (!newMeeting) {
        m_import->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (MeetingLibraryRow *row : std::as_const(m_rows)) {
        if (row->meetingID() == *selected) {
            row->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void MeetingsSidebar::tick()
{
    if (m_state.store().isRecording())
        m_elapsed->display(m_state.store().isPaused(), m_state.recording().elapsedSeconds());
}

void MeetingsSidebar::rebuildList()
{
    const QList<MeetingRecord> &meetings = m_state.store().meetings();
    const std::optional<QUuid> selected = m_state.selectedID();
    QString key = selected ? selected->toString() : QString();
    for (const MeetingRecord &record : meetings)
        key += QLatin1Char('\n') + record.id.toString() + record.title + QString::number(record.duration)
            + QString::number(record.createdAt.toMSecsSinceEpoch());
    if (key == m_listKey)
        return;
    m_listKey = key;
    m_shown = meetings;

    // Each meeting keeps its row: a deletion or a new meeting moves the other rows instead of
    // remaking them, which with hundreds of meetings would hold up the window.
    QSet<QUuid> ids;
    for (const MeetingRecord &record : meetings)
        ids.insert(record.id);
    QHash<QUuid, MeetingLibraryRow *> kept;
    for (MeetingLibraryRow *row : std::as_const(m_rows)) {
        if (ids.contains(row->meetingID()) && !kept.contains(row->meetingID())) {
            kept.insert(row->meetingID(), row);
            continue;
        }
        row->parentWidget()->layout()->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    // Rows are made at once for the first screenful, for as many as there were and for those
    // between them; the rest follow a batch per turn.
    qsizetype now = std::max(rowsForAScreen(), qsizetype(kept.size()));
    for (qsizetype i = meetings.size() - 1; i >= now; --i) {
        if (kept.contains(meetings.at(i).id)) {
            now = i + 1;
            break;
        }
    }
    now = std::min(now, meetings.size());

    // The rows in the order of the library, page after page: `page` and `slot` are where the
    // next one belongs.
    QList<MeetingLibraryRow *> rows;
    rows.reserve(now);
    qsizetype page = 0;
    int slot = 0;
    QWidget *previous = m_cancelTranscription; // the control before the list in the Tab order
    for (qsizetype i = 0; i < now; ++i) {
        const MeetingRecord &record = meetings.at(i);
        MeetingLibraryRow *row = kept.value(record.id);
        while (page < m_pages.size() && slot >= m_pages.at(page)->layout()->count()) {
            ++page;
            slot = 0;
        }
        const bool inPlace = row && page < m_pages.size() && m_pages.at(page)->layout()->itemAt(slot)->widget() == row;
        if (!inPlace) {
            QWidget *into = page < m_pages.size() ? m_pages.at(page) : appendPage();
            if (!row)
                row = makeRow(record.id, into);
            else
                row->parentWidget()->layout()->removeWidget(row);
            static_cast<QVBoxLayout *>(into->layout())->insertWidget(slot, row);
            row->show();
            setTabOrder(previous, row);
        }
        ++slot;
        displayRow(row, record, selected);
        rows.append(row);
        previous = row;
    }
    m_rows = rows;
    // Pages whose rows all went or moved go; a new one shows with its rows now, not a turn later.
    for (qsizetype i = m_pages.size() - 1; i >= 0; --i) {
        if (m_pages.at(i)->layout()->count() == 0)
            delete m_pages.takeAt(i);
        else
            m_pages.at(i)->show();
    }
    scheduleMoreRows();
}

void MeetingsSidebar::scheduleMoreRows()
{
    if (m_rows.size() >= m_shown.size() || m_moreScheduled)
        return;
    m_moreScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_moreScheduled = false;
        buildMoreRows();
    });
}

void MeetingsSidebar::buildMoreRows()
{
    const qsizetype end = std::min(m_rows.size() + rowsPerTurn, m_shown.size());
    if (end <= m_rows.size())
        return;
    // Each batch is a page of its own: the list then lays out only the new page and places the
    // others as they were, instead of laying out every row again on each turn.
    QWidget *page = appendPage();
    auto *column = static_cast<QVBoxLayout *>(page->layout());
    const std::optional<QUuid> selected = m_state.selectedID();
    QWidget *previous = m_rows.isEmpty() ? static_cast<QWidget *>(m_cancelTranscription) : m_rows.last();
    for (qsizetype i = m_rows.size(); i < end; ++i) {
        const MeetingRecord &record = m_shown.at(i);
        MeetingLibraryRow *row = makeRow(record.id, page);
        column->addWidget(row);
        displayRow(row, record, selected);
        setTabOrder(previous, row);
        previous = row;
        m_rows.append(row);
    }
    page->show();
    scheduleMoreRows();
}

qsizetype MeetingsSidebar::rowsForAScreen() const
{
    // The list is never taller than the window, nor the window than its screen (beyond what a
    // user resizes it to); a row is never shorter than one line of title and one of subtitle.
    int tallest = window()->height();
    if (const QScreen *shownOn = screen())
        tallest = std::max(tallest, shownOn->availableGeometry().height());
    const int lowestRow = 2 * 11 + QFontMetrics(UiFont::pixels(13, QFont::Medium)).height() + 5
        + QFontMetrics(UiFont::pixels(11)).height() + m_listLayout->spacing();
    return tallest / lowestRow + 1;
}

QWidget *MeetingsSidebar::appendPage()
{
    auto *page = new QWidget(m_list);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(m_listLayout->spacing());
    m_listLayout->insertWidget(int(m_pages.size()), page);
    m_pages.append(page);
    return page;
}

MeetingLibraryRow *MeetingsSidebar::makeRow(const QUuid &id, QWidget *page)
{
    auto *row = new MeetingLibraryRow(id, page);
    connect(row, &MeetingLibraryRow::clicked, this, [this, id] { m_state.selection().selectMeeting(id); });
    return row;
}

void MeetingsSidebar::displayRow(MeetingLibraryRow *row, const MeetingRecord &record,
                                 const std::optional<QUuid> &selected)
{
    const QString title = record.title.isEmpty() ? QStringLiteral("Untitled meeting") : record.title;
    const QString subtitle = MeetingFormatting::monthDayText(record.createdAt) + QStringLiteral("  \u00B7  ")
        + MeetingFormatting::formatMeetingDuration(record.duration);
    row->display(title, subtitle, MeetingFormatting::completeDateText(record.createdAt),
                 record.title + QStringLiteral(", ") + MeetingFormatting::shortDateTimeText(record.createdAt),
                 selected == record.id);
}
