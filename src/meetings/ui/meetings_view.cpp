/*
 * Lays out the library column beside a stack that holds either a hint or the selected meeting,
 * both columns working on the one MeetingsViewState that this view owns. Changes travel from the
 * state's parts by signal: most are merged by scheduleRefresh into one refreshAreas call on a
 * later turn of the event loop, while the consent, delete and alert dialogs are synced directly.
 * Requests travel the other way, from the two columns into the import, copy and export methods,
 * which call back into the state. The state is told when the view is shown and hidden, and a
 * one-second timer updates elapsed times between redraws.
 */
#include "meetings/ui/meetings_view.h"

#include "core/ui/accessible_announcement.h"
#include "core/ui/accessible_controls.h"
#include "dictation/meeting_work.h"
#include "meetings/meeting_deletion.h"
#include "meetings/meeting_disclosure.h"
#include "meetings/meeting_notes_export.h"
#include "meetings/meeting_notes_request.h"
#include "meetings/meeting_playback.h"
#include "meetings/meeting_recording_control.h"
#include "meetings/meeting_store.h"
#include "meetings/meeting_transcription_control.h"
#include "meetings/meetings_alert.h"
#include "meetings/meetings_view_state.h"
#include "meetings/ui/meeting_detail_view.h"
#include "meetings/ui/meeting_import_dialog.h"
#include "meetings/ui/meetings_consent_dialog.h"
#include "meetings/ui/meetings_look.h"
#include "meetings/ui/meetings_sidebar.h"
#include "platform/desktop_appearance.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

using namespace MeetingsStyle;

namespace {

QString defaultChooseImportFile(QWidget *parent)
{
    return MeetingImportDialog::chooseFile(parent);
}

// Returns an empty path when the dialog is cancelled, which exportNotes takes as "write nothing".
QString defaultChooseExportFile(QWidget *parent, const QString &proposedName, bool markdown)
{
    QFileDialog dialog(parent, QStringLiteral("Export meeting notes"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(markdown ? QStringLiteral("Markdown (*.md)") : QStringLiteral("Plain text (*.txt)"));
    // Added when the typed name has no extension: "standup" becomes "standup.md" for Markdown and
    // "standup.txt" for plain text.
    dialog.setDefaultSuffix(markdown ? QStringLiteral("md") : QStringLiteral("txt"));
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

// The state is built in the initialiser list because both columns take a reference to it. As a
// member it is destroyed before QWidget deletes the child widgets, so the children's destructors
// must not use it.
MeetingsView::MeetingsView(MeetingWork &operations, MeetingStore &store, DesktopAppearance *appearance,
                           MeetingsViewServices services, QWidget *parent)
    : QWidget(parent)
    , m_state(std::make_unique<MeetingsViewState>(operations, store, std::move(services)))
    , m_appearance(appearance)
{
    setObjectName(QStringLiteral("meetings"));
    // A QWidget subclass paints the background given by a style sheet only with this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setMinimumSize(760, 520);
    // Both choosers are public members, so a caller can replace them after construction; these
    // defaults use the view as the dialog's parent.
    chooseImportFile = [this] { return defaultChooseImportFile(this); };
    chooseExportFile
        = [this](const QString &name, bool markdown) { return defaultChooseExportFile(this, name, markdown); };

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new MeetingsSidebar(*m_state, this);
    row->addWidget(m_sidebar);
    auto *rule = new QWidget(this);
    rule->setObjectName(QStringLiteral("verticalRule"));
    rule->setAttribute(Qt::WA_StyledBackground, true);
    rule->setFixedWidth(1);
    row->addWidget(rule);

    m_detailStack = new QStackedWidget(this);
    m_detailStack->setObjectName(QStringLiteral("detailColumn"));
    m_placeholder = new QWidget(m_detailStack);
    m_placeholder->setObjectName(QStringLiteral("placeholder"));
    m_placeholder->setAttribute(Qt::WA_StyledBackground, true);
    auto *placeholder = new QVBoxLayout(m_placeholder);
    placeholder->setSpacing(14);
    placeholder->addStretch(1);
    QLabel *mark = plainLabel(QStringLiteral("\u223F"), m_placeholder, 38, QStringLiteral("accent"), QFont::ExtraLight);
    mark->setAlignment(Qt::AlignCenter);
    AccessibleControls::setDecorative(mark);
    placeholder->addWidget(mark);
    QLabel *headline
        = plainLabel(QStringLiteral("Every conversation, in one place"), m_placeholder, 20, QString(), QFont::Medium);
    headline->setAlignment(Qt::AlignCenter);
    placeholder->addWidget(headline);
    m_placeholderHint = plainLabel(QString(), m_placeholder, 13, QStringLiteral("secondary"));
    m_placeholderHint->setObjectName(QStringLiteral("placeholderHint"));
    m_placeholderHint->setAlignment(Qt::AlignCenter);
    m_placeholderHint->setWordWrap(true);
    // Centred in the column, the label gets no height for its width from the layout: the width
    // is fixed and the height follows the text (see refresh).
    m_placeholderHint->setFixedWidth(360);
    placeholder->addWidget(m_placeholderHint, 0, Qt::AlignHCenter);
    placeholder->addStretch(1);
    // The order of the pages matters: refreshAreas selects them by index, 0 for this placeholder
    // and 1 for the scroll area added below.
    m_detailStack->addWidget(m_placeholder);

    auto *scroll = new QScrollArea(m_detailStack);
    scroll->setObjectName(QStringLiteral("detailScroll"));
    // The meeting's controls and texts take the keyboard focus, and the column scrolls to them.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The holder takes the width of the viewport, so the detail wraps to fit it; this is what lets
    // the horizontal scroll bar stay off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the viewport's width the same whether or not the meeting
    // fits, so texts do not wrap anew when the content grows past the bottom.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget(scroll);
    holder->setObjectName(QStringLiteral("detailColumn"));
    holder->setAttribute(Qt::WA_StyledBackground, true);
    auto *holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_detail = new MeetingDetailView(*m_state, holder);
    // Only a vertical alignment is given: a short meeting stays at the top of the column but still
    // fills its width.
    holderLayout->addWidget(m_detail, 1, Qt::AlignTop);
    holderLayout->addStretch(0);
    scroll->setWidget(holder);
    m_detailStack->addWidget(scroll);
    row->addWidget(m_detailStack, 1);

    // Created stopped; refreshAreas starts and stops it with the recording. A tick calls the two
    // columns directly and so avoids a full redraw each second.
    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, [this] {
        m_sidebar->tick();
        m_detail->tick();
    });

    // Each part of the window is redrawn for the concerns it shows, once for changes that
    // arrive together (a save publishes the list, the drafts and the flags).
    MeetingsViewState &state = *m_state;
    const auto both = [this] { scheduleRefresh(sidebarArea | detailArea); };
    const auto detail = [this] { scheduleRefresh(detailArea); };
    connect(&state.store(), &MeetingStore::meetingsChanged, this, both);
    connect(&state.selection(), &MeetingSelection::selectionChanged, this, both);
    connect(&state.selection(), &MeetingSelection::changed, this, detail);
    connect(&state.recording(), &MeetingRecordingControl::recordingChanged, this, both);
    connect(&state.recording(), &MeetingRecordingControl::changed, this, both);
    connect(&state.transcription(), &MeetingTranscriptionControl::changed, this, both);
    connect(&state.notes(), &MeetingNotesRequest::changed, this, detail);
    connect(&state.playback(), &MeetingPlayback::playingChanged, this, detail);
    connect(&state.disclosure(), &MeetingDisclosure::changed, this, detail);
    // This goes straight to the detail instead of through scheduleRefresh, so the drafts are
    // reloaded when the signal arrives and not with the later redraw.
    connect(&state.selection(), &MeetingSelection::draftsReloaded, m_detail, &MeetingDetailView::reloadDrafts);
    connect(&state.recording(), &MeetingRecordingControl::showConsentChanged, this, &MeetingsView::syncConsentDialog);
    connect(&state.deletion(), &MeetingDeletion::showDeleteChanged, this, &MeetingsView::syncDeleteDialog);
    connect(&state.alert(), &MeetingsAlert::messageChanged, this, &MeetingsView::syncAlert);
    connect(m_sidebar, &MeetingsSidebar::importRequested, this, &MeetingsView::importAudio);
    connect(m_detail, &MeetingDetailView::copyNotesRequested, this, &MeetingsView::copyNotes);
    connect(m_detail, &MeetingDetailView::exportRequested, this, &MeetingsView::exportNotes);
    connect(&m_state->notesExport(), &MeetingNotesExport::exported, this, [this](const QString &path) {
        AccessibleAnnouncement::announce(this, QStringLiteral("Notes exported to ") + QFileInfo(path).fileName());
    });
    // The meeting is looked up at the time of the click, and without a selection the clipboard
    // keeps what it had.
    connect(m_detail, &MeetingDetailView::copyConversationRequested, this, [this] {
        if (const auto record = m_state->selectedMeeting()) {
            QGuiApplication::clipboard()->clear();
            QGuiApplication::clipboard()->setText(record->transcript);
        }
    });
    if (m_appearance)
        connect(m_appearance, &DesktopAppearance::changed, this, &MeetingsView::applyLook);

    applyLook();
    refresh();
}

// Once this destructor has run, a hide event no longer reaches this class's hideEvent, and the
// state is gone too. A view destroyed while visible therefore has to tell the state here.
MeetingsView::~MeetingsView()
{
    if (isVisible())
        m_state->disappear();
}

bool MeetingsView::isDark() const
{
    if (m_appearance)
        return m_appearance->isDark();
    // Without a DesktopAppearance the window colour decides. Lightness runs from 0 to 255: a
    // #202020 background gives 32 and counts as dark, #f0f0f0 gives 240 and counts as light.
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

void MeetingsView::applyLook()
{
    // A style sheet changes the palette, which calls here again: only a new appearance restyles.
    const bool dark = isDark();
    // Before the first call m_appliedDark is empty, which equals neither true nor false, so the
    // first look is always applied, a light one included.
    if (m_appliedDark == dark)
        return;
    // Stored before the style sheet is set, so that a nested call caused by the palette change
    // finds the new value and returns.
    m_appliedDark = dark;
    Look::mark(this, dark);
    setStyleSheet(MeetingsStyle::styleSheet(Look::of(dark)));
}

void MeetingsView::changeEvent(QEvent *event)
{
    // With a DesktopAppearance its changed signal drives the restyling, and palette changes are
    // ignored here.
    if (event->type() == QEvent::PaletteChange && !m_appearance)
        applyLook();
    QWidget::changeEvent(event);
}

// The state is told first, then the drafts are reloaded, then everything is redrawn at once
// instead of being queued, so the view does not wait a turn to show current content.
void MeetingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_state->appear();
    m_detail->reloadDrafts();
    refresh();
}

void MeetingsView::hideEvent(QHideEvent *event)
{
    m_state->disappear();
    QWidget::hideEvent(event);
}

// Merges requests into a bit mask and starts a timer only for the first one. If a change asks for
// both areas (3) and another for the detail (2) before the timer fires, the second only adds its
// bit, and one refreshAreas(3) follows.
void MeetingsView::scheduleRefresh(int areas)
{
    const bool queued = m_queuedAreas != 0;
    m_queuedAreas |= areas;
    if (queued)
        return;
    QTimer::singleShot(0, this, [this] {
        // The mask is cleared before the redraw. A change signalled during it then queues a new
        // turn; clearing afterwards would lose that change.
        const int due = std::exchange(m_queuedAreas, 0);
        refreshAreas(due);
    });
}

// Redraws both areas immediately. It leaves m_queuedAreas alone, so a turn that is already queued
// still runs.
void MeetingsView::refresh()
{
    refreshAreas(sidebarArea | detailArea);
}

// The mask limits only the two columns. The visible page, the hint, the timer and the consent
// dialog are brought up to date on every call, whichever area changed.
void MeetingsView::refreshAreas(int areas)
{
    const bool hasSelection = m_state->selectedMeeting().has_value();
    m_detailStack->setCurrentIndex(hasSelection ? 1 : 0);
    // With nothing to select yet, the column says what to do first.
    const bool firstMeeting
        = m_state->store().meetings().isEmpty() && m_state->transcription().unreadableLibraryText().isEmpty();
    // An empty list alone does not mean a first use: when there is text about an unreadable
    // library, the general hint is shown instead of the invitation to start.
    const QString hint = firstMeeting
        ? QStringLiteral("Your meetings will appear here. To start, choose Record meeting to record a conversation, "
                         "or Import audio\u2026 to transcribe a recording you already have.")
        : QStringLiteral("Select a meeting to review the essentials, follow up, or listen again.");
    if (m_placeholderHint->text() != hint) {
        m_placeholderHint->setText(hint);
        // The height is tied to the wrapped text, so it is recomputed whenever the text changes;
        // otherwise a longer hint would be cut off.
        m_placeholderHint->setFixedHeight(m_placeholderHint->heightForWidth(m_placeholderHint->width()));
    }
    if (areas & sidebarArea)
        m_sidebar->refresh();
    if (areas & detailArea)
        m_detail->refresh();
    const bool ticking = m_state->store().isRecording() && !m_state->store().isPaused();
    // Starting an active QTimer restarts its interval. Without the check, redraws arriving every
    // 400 ms would keep the 1000 ms timer from ever firing.
    if (ticking && !m_tick->isActive())
        m_tick->start();
    else if (!ticking)
        m_tick->stop();
    // The cast holds because syncConsentDialog is the one place that sets m_consent, and it stores
    // a MeetingsConsentDialog.
    if (m_consent)
        static_cast<MeetingsConsentDialog *>(m_consent)->refresh();
}

// The dialog object is kept after closing, so visibility, not the pointer, tells whether it is
// open. The two accessors below work the same way.
QDialog *MeetingsView::consentDialog() const
{
    return m_consent && m_consent->isVisible() ? m_consent : nullptr;
}

QMessageBox *MeetingsView::deleteDialog() const
{
    return m_delete && m_delete->isVisible() ? m_delete : nullptr;
}

QMessageBox *MeetingsView::alertDialog() const
{
    return m_alert && m_alert->isVisible() ? m_alert : nullptr;
}

// Makes the dialog match the state's flag. It is created on first need and reused, and refreshed
// before it opens so that it does not show content from the last time. Repeated signals while it
// is open only refresh it.
void MeetingsView::syncConsentDialog()
{
    if (m_state->showConsent()) {
        if (!m_consent) {
            auto *dialog = new MeetingsConsentDialog(*m_state, this);
            m_consent = dialog;
        }
        static_cast<MeetingsConsentDialog *>(m_consent)->refresh();
        if (!m_consent->isVisible())
            m_consent->open();
    } else if (m_consent && m_consent->isVisible()) {
        m_consent->hide();
    }
}

// The state's flag decides whether the question is shown, and the answer goes back to
// MeetingDeletion. Nothing is deleted here unless the destructive button is clicked.
void MeetingsView::syncDeleteDialog()
{
    if (!m_state->showDelete()) {
        // Hiding a dialog directly emits neither rejected nor finished, so closing it because the
        // state changed does not report a cancel back to the state.
        if (m_delete && m_delete->isVisible())
            m_delete->hide();
        return;
    }
    if (!m_delete) {
        m_delete = new QMessageBox(this);
        m_delete->setObjectName(QStringLiteral("deleteConfirmation"));
        m_delete->setWindowModality(Qt::WindowModal);
        m_delete->setIcon(QMessageBox::Warning);
        m_delete->setWindowTitle(QStringLiteral("Delete this meeting?"));
        m_delete->setTextFormat(Qt::PlainText);
        m_delete->setText(QStringLiteral("Delete this meeting?"));
        m_delete->setInformativeText(
            QStringLiteral("This permanently removes the local audio, transcript, and notes."));
        QPushButton *remove
            = m_delete->addButton(QStringLiteral("Delete meeting and audio"), QMessageBox::DestructiveRole);
        remove->setObjectName(QStringLiteral("confirmDelete"));
        QPushButton *cancel = m_delete->addButton(QMessageBox::Cancel);
        // Both Enter on the freshly opened dialog and Escape lead to Cancel; deleting takes a
        // deliberate choice of the other button.
        m_delete->setDefaultButton(cancel);
        m_delete->setEscapeButton(cancel);
        ringOnFocus(remove);
        ringOnFocus(cancel);
        connect(m_delete, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton *button) {
            if (button == remove)
                m_state->deletion().deleteSelected();
            else
                m_state->deletion().cancelDelete();
        });
        // Covers dismissals that come without a button click, such as the window's close button.
        // Cancel can arrive both here and through buttonClicked, so cancelDelete has to tolerate a
        // second call for one answer.
        connect(m_delete, &QDialog::rejected, this, [this] { m_state->deletion().cancelDelete(); });
    }
    if (!m_delete->isVisible())
        m_delete->open();
}

// Shows the state's message, or hides the box when there is none. A new message replaces the text
// of a box that is already open, and the box is raised instead of opened again.
void MeetingsView::syncAlert()
{
    const auto message = m_state->alertMessage();
    if (!message) {
        if (m_alert && m_alert->isVisible())
            m_alert->hide();
        return;
    }
    if (!m_alert) {
        m_alert = new QMessageBox(this);
        m_alert->setObjectName(QStringLiteral("meetingsAlert"));
        m_alert->setWindowModality(Qt::WindowModal);
        m_alert->setIcon(QMessageBox::Warning);
        m_alert->setWindowTitle(QStringLiteral("Meetings"));
        m_alert->setTextFormat(Qt::PlainText);
        m_alert->setStandardButtons(QMessageBox::Ok);
        ringOnFocus(m_alert->button(QMessageBox::Ok));
        // Any way of closing it (OK, Escape, the window's close button) clears the message.
        connect(m_alert, &QDialog::finished, this, [this] { m_state->alert().dismiss(); });
    }
    m_alert->setText(QStringLiteral("Meetings"));
    m_alert->setInformativeText(*message);
    if (!m_alert->isVisible())
        m_alert->open();
    else
        m_alert->raise();
}

// The state is asked before the file dialog appears, so the user does not pick a file for an
// import that is refused. A cancelled dialog and an unset chooser both give an empty path, and no
// import starts.
void MeetingsView::importAudio()
{
    if (!m_state->transcription().prepareImport())
        return;
    const QString path = chooseImportFile ? chooseImportFile() : QString();
    if (!path.isEmpty())
        m_state->transcription().importAudio(path);
}

// Copies the notes in their Markdown form. Both checks come before the clipboard is cleared, so a
// failed export leaves its previous content in place.
void MeetingsView::copyNotes()
{
    const auto record = m_state->selectedMeeting();
    if (!record)
        return;
    const auto text = m_state->notesExport().exportText(*record, true);
    if (!text)
        return;
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(*text);
}

void MeetingsView::exportNotes(bool markdown)
{
    const auto record = m_state->selectedMeeting();
    if (!record)
        return;
    // The text is produced before the file dialog opens, so the file gets the notes as they were
    // when the export was requested, even if the selection changes meanwhile.
    const auto text = m_state->notesExport().exportText(*record, markdown);
    if (!text)
        return;
    const QString path = chooseExportFile
        ? chooseExportFile(m_state->notesExport().proposedExportName(markdown), markdown)
        : QString();
    if (path.isEmpty())
        return;
    // Success is announced from the exported signal connected in the constructor, not from here.
    m_state->notesExport().writeExport(path, *text);
}

// Qt::Window makes this a top-level window even when a parent is passed; the parent then governs
// ownership and stacking but does not embed it.
MeetingsWindow::MeetingsWindow(MeetingWork &operations, MeetingStore &store, DesktopAppearance *appearance,
                               QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("meetingsWindow"));
    setWindowTitle(QStringLiteral("Meetings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new MeetingsView(operations, store, appearance, MeetingsViewServices::live(), this);
    layout->addWidget(m_view);
    resize(1000, 720);
}

void MeetingsWindow::showAndRaise()
{
    show();
    // show() leaves a minimised window minimised, so it has to be restored separately. The restore
    // is conditional because showNormal() would also undo a maximised window.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}
