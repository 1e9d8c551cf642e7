/*
 * Builds the page for one meeting once, as a column of five parts, and then updates it in place.
 * reloadDrafts() puts the title and private notes drafts into their editors, refresh() copies the
 * rest from MeetingsViewState, and tick() advances the running times between refreshes. What the
 * user does travels the other way: handlers call the state's objects or emit a signal, and the
 * widgets show the result at the next refresh(). Only the cards of the generated notes are made
 * anew, by rebuildSections(), when their content or folding has changed.
 */
#include "meetings/ui/meeting_detail_view.h"

#include "core/text.h"
#include "core/ui/accessible_announcement.h"
#include "core/ui/accessible_controls.h"
#include "core/ui/accessible_menu_entry.h"
#include "core/ui/accessible_progress.h"
#include "core/ui/breakable_text.h"
#include "core/ui/eliding_line_edit.h"
#include "core/ui/ui_font.h"
#include "meetings/meeting_deletion.h"
#include "meetings/meeting_disclosure.h"
#include "meetings/meeting_formatting.h"
#include "meetings/meeting_inline_markdown.h"
#include "meetings/meeting_notes_presentation.h"
#include "meetings/meeting_notes_request.h"
#include "meetings/meeting_playback.h"
#include "meetings/meeting_recording_control.h"
#include "meetings/meeting_store.h"
#include "meetings/meeting_transcription_control.h"
#include "meetings/meetings_view_state.h"
#include "meetings/ui/meetings_look.h"
#include "meetings/ui/meetings_sidebar.h"
#include "meetings/ui/transcript_text_view.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace MeetingsStyle;

namespace {

// A folded section shows this many blocks. One with exactly six is shown whole and gets no toggle;
// with seven, the seventh is hidden behind "Show all 7 items".
constexpr int collapsedBlocks = 6;

QFrame *card(const QString &role, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("role", role);
    frame->setAttribute(Qt::WA_StyledBackground, true);
    return frame;
}

// The text may be empty when a refresh supplies it later, as for the button that creates notes.
// The parent owns the button, and the focus ring is set here so that each button made this way
// shows where the keyboard is.
QPushButton *smallButton(const QString &text, const QString &symbol, QWidget *parent, double size = 12)
{
    auto *button = new QPushButton(symbolIcon(symbol), text, parent);
    button->setFont(UiFont::pixels(size));
    ringOnFocus(button);
    return button;
}

TranscriptTextView *transcriptView(QWidget *parent, const QString &name)
{
    auto *view = new TranscriptTextView(parent);
    view->setFont(UiFont::pixels(13));
    view->setAccessibleName(name);
    return view;
}

// One block of notes with its inline Markdown; links open only when they are http(s).
QLabel *richBlockLabel(const QString &markdown, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    // A long word breaks rather than widening the column past the window.
    label->setText(BreakableText::rich(MeetingInlineMarkdown::toRichText(markdown)));
    label->setFont(UiFont::pixels(13));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // Read, not worked in: the keyboard stops only at a block's links, never at every bullet.
    const bool hasLink = label->text().contains(QLatin1String("<a "), Qt::CaseInsensitive);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                   | (hasLink ? Qt::LinksAccessibleByKeyboard : Qt::NoTextInteraction));
    // With external links on, the label would open each address itself and not emit linkActivated,
    // so the check in the handler below would be bypassed. A link that fails the check does
    // nothing when activated.
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString &link) {
        const QUrl url(link);
        if (MeetingInlineMarkdown::isOpenableLink(url))
            QDesktopServices::openUrl(url);
    });
    return label;
}

// Empties a layout whose items are widgets. takeAt() hands over only the item, so the widget needs
// its own removal: it is hidden at once, because deleteLater() acts only after control returns to
// the event loop and the old cards would otherwise show beside the new ones. The delay also keeps
// a toggle alive if the rebuild was started by its own click.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

// The five parts are created in the order they are read, which is also the order Tab visits them
// by default. No meeting is shown yet: reloadDrafts() and refresh() do that. All the build methods
// must have run before refresh(), which uses widgets of all five without checking for null.
MeetingDetailView::MeetingDetailView(MeetingsViewState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("detailContent"));
    setAttribute(Qt::WA_StyledBackground, true);
    // 760 for the content and 30 for each side margin set below.
    setMaximumWidth(760 + 60);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(25);
    column->addWidget(buildHeader());
    column->addWidget(buildNotesCard());
    column->addWidget(buildLiveConversation());
    column->addWidget(buildPrivateNotes());
    column->addWidget(buildRecordingDetails());
    column->addStretch(1);
}

QWidget *MeetingDetailView::buildHeader()
{
    auto *header = new QWidget(this);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *top = new QHBoxLayout();
    QLabel *local
        = plainLabel(QStringLiteral("LOCAL MEETING"), header, 10, QStringLiteral("positive"), QFont::DemiBold);
    local->setFont(UiFont::pixels(10, QFont::DemiBold, false, 1));
    top->addWidget(local);
    top->addStretch(1);
    m_date = plainLabel(QString(), header, 12, QStringLiteral("secondary"));
    m_date->setObjectName(QStringLiteral("meetingDate"));
    top->addWidget(m_date);
    layout->addLayout(top);

    auto *titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    m_title = new ElidingLineEdit(header);
    m_title->setObjectName(QStringLiteral("titleField"));
    m_title->setPlaceholderText(QStringLiteral("Meeting title"));
    m_title->setAccessibleName(QStringLiteral("Meeting title"));
    m_title->setFont(UiFont::pixels(25, QFont::DemiBold));
    m_title->setFrame(false);
    titleRow->addWidget(m_title, 1);
    m_saveChanges = new QPushButton(QStringLiteral("Save changes"), header);
    m_saveChanges->setObjectName(QStringLiteral("saveChanges"));
    m_saveChanges->setProperty("role", QStringLiteral("prominent"));
    m_saveChanges->setFont(UiFont::pixels(13, QFont::DemiBold));
    ringOnFocus(m_saveChanges);
    titleRow->addWidget(m_saveChanges);
    layout->addLayout(titleRow);

    m_audioLine = plainLabel(QString(), header, 11, QStringLiteral("secondary"));
    m_audioLine->setObjectName(QStringLiteral("audioLine"));
    layout->addWidget(m_audioLine);
    m_incomplete = plainLabel(QStringLiteral("The transcription was interrupted, so the transcript stops early. "
                                             "Transcribe again in Recording details to finish it."),
                              header, 11, QStringLiteral("secondary"));
    m_incomplete->setObjectName(QStringLiteral("transcriptIncomplete"));
    m_incomplete->setWordWrap(true);
    layout->addWidget(m_incomplete);

    // textEdited comes only from the user's typing, not from setText(), so a title put in by the
    // program is not taken for an edit. That is why the title needs no guard like m_loadingNotes.
    connect(m_title, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_state.selection().editTitle(text); });
    connect(m_saveChanges, &QPushButton::clicked, this, [this] {
        if (const auto record = m_state.selectedMeeting()) {
            // Set before saving, since a refresh may happen while saveEdits() is still running and
            // must already find it. It marks a save the user asked for, so that refresh() can say
            // "Changes saved" then and not when edits were saved for another reason.
            m_saveAsked = true;
            m_state.saveEdits(*record);
        }
    });
    return header;
}

// Creates the widgets for each state of the notes at once: working, finished, missing and failed.
// refreshNotes() then chooses among them; the sections and the empty card take turns, while an
// error can stand below either.
QWidget *MeetingDetailView::buildNotesCard()
{
    auto *notes = new QWidget(this);
    auto *layout = new QVBoxLayout(notes);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto *header = new QVBoxLayout();
    header->setSpacing(12);
    auto *titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    titleRow->addWidget(caption(QStringLiteral("MEETING NOTES"), notes));
    m_spinner = new QProgressBar(notes);
    m_spinner->setObjectName(QStringLiteral("notesSpinner"));
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(48, 4);
    m_spinner->setAccessibleName(QStringLiteral("Creating local meeting notes"));
    titleRow->addWidget(m_spinner);
    titleRow->addStretch(1);
    header->addLayout(titleRow);
    header->addWidget(plainLabel(QStringLiteral("The essentials, ready to use"), notes, 17, QString(), QFont::Medium));

    auto *actions = new QHBoxLayout();
    actions->setSpacing(10);
    m_copyNotes = smallButton(QStringLiteral("Copy notes"), QStringLiteral("doc.on.doc"), notes);
    m_copyNotes->setObjectName(QStringLiteral("copyNotes"));
    actions->addWidget(m_copyNotes);
    m_share = new QToolButton(notes);
    m_share->setObjectName(QStringLiteral("shareNotes"));
    m_share->setText(QStringLiteral("Share notes"));
    m_share->setIcon(symbolIcon(QStringLiteral("square.and.arrow.up")));
    m_share->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_share->setPopupMode(QToolButton::InstantPopup);
    // Pressed over the accessibility bus it opens its menu too, and says that it has one.
    AccessibleControls::setRole(m_share, QAccessible::ButtonMenu);
    m_share->setFont(UiFont::pixels(12));
    ringOnFocus(m_share);
    auto *menu = new QMenu(m_share);
    menu->setObjectName(QStringLiteral("shareMenu"));
    m_includeMine = menu->addAction(QStringLiteral("Include my notes"));
    m_includeMine->setCheckable(true);
    // Arrowing onto it says whether it is checked, either way.
    AccessibleMenuEntry::tellCheckedState(m_includeMine);
    menu->addSeparator();
    QAction *copy = menu->addAction(QStringLiteral("Copy notes"));
    QAction *markdown = menu->addAction(QStringLiteral("Export Markdown\u2026"));
    QAction *plain = menu->addAction(QStringLiteral("Export plain text\u2026"));
    m_share->setMenu(menu);
    actions->addWidget(m_share);
    actions->addStretch(1);
    // Made without text: the title depends on the meeting, and refreshNotes() sets it together
    // with whether the button shows and can be pressed.
    m_createNotes = smallButton(QString(), QString(), notes);
    m_createNotes->setObjectName(QStringLiteral("meeting-notes-regenerate"));
    actions->addWidget(m_createNotes);
    header->addLayout(actions);

    m_privacyWarning = plainLabel(symbolGlyph(QStringLiteral("exclamationmark.shield"))
                                      + QStringLiteral("  Sharing includes your private notes"),
                                  notes, 11, QStringLiteral("secondary"));
    m_privacyWarning->setObjectName(QStringLiteral("privacyWarning"));
    m_privacyWarning->setAccessibleName(QStringLiteral("Sharing includes your private notes"));
    header->addWidget(m_privacyWarning);
    layout->addLayout(header);

    m_notesStatus = plainLabel(QString(), notes, 12, QStringLiteral("secondary"));
    m_notesStatus->setObjectName(QStringLiteral("notesStatus"));
    AccessibleProgress::attach(m_notesStatus, QStringLiteral("Notes status"));
    m_notesStatus->setWordWrap(true);
    layout->addWidget(m_notesStatus);
    m_notesCompletion = plainLabel(QString(), notes, 12, QStringLiteral("positive"));
    m_notesCompletion->setObjectName(QStringLiteral("notesCompletion"));
    m_notesCompletion->setWordWrap(true);
    layout->addWidget(m_notesCompletion);

    m_sections = new QWidget(notes);
    m_sections->setObjectName(QStringLiteral("notesSections"));
    // The notes are one Tab stop here, in reading order, whatever their number of bullets: a
    // screen reader reads them from its description.
    m_sections->setFocusPolicy(Qt::TabFocus);
    m_sections->setAccessibleName(QStringLiteral("Meeting notes"));
    AccessibleControls::setSection(m_sections);
    ringOnFocus(m_sections, 8);
    m_sectionsLayout = new QVBoxLayout(m_sections);
    m_sectionsLayout->setContentsMargins(0, 0, 0, 0);
    m_sectionsLayout->setSpacing(14);
    layout->addWidget(m_sections);

    m_notesEmpty = card(QStringLiteral("card"), notes);
    m_notesEmpty->setObjectName(QStringLiteral("notesEmptyState"));
    auto *empty = new QVBoxLayout(m_notesEmpty);
    empty->setContentsMargins(20, 20, 20, 20);
    empty->setSpacing(9);
    QLabel *notesMark = plainLabel(QStringLiteral("\u2261"), m_notesEmpty, 22, QStringLiteral("accent"), QFont::Light);
    AccessibleControls::setDecorative(notesMark);
    empty->addWidget(notesMark);
    empty->addWidget(plainLabel(QStringLiteral("No meeting notes yet"), m_notesEmpty, 15, QString(), QFont::Medium));
    m_notesEmptyHint = plainLabel(QString(), m_notesEmpty, 12, QStringLiteral("secondary"));
    m_notesEmptyHint->setObjectName(QStringLiteral("notesEmptyHint"));
    m_notesEmptyHint->setWordWrap(true);
    empty->addWidget(m_notesEmptyHint);
    layout->addWidget(m_notesEmpty);

    m_notesError = plainLabel(QString(), notes, 12, QStringLiteral("error"));
    m_notesError->setObjectName(QStringLiteral("notesError"));
    m_notesError->setWordWrap(true);
    layout->addWidget(m_notesError);

    connect(m_copyNotes, &QPushButton::clicked, this, &MeetingDetailView::copyNotesRequested);
    connect(copy, &QAction::triggered, this, &MeetingDetailView::copyNotesRequested);
    // True asks for Markdown, false for plain text.
    connect(markdown, &QAction::triggered, this, [this] { emit exportRequested(true); });
    connect(plain, &QAction::triggered, this, [this] { emit exportRequested(false); });
    // toggled also fires when the program checks the entry, so refreshNotes() blocks the action's
    // signals while it sets the state. What reaches this handler to be stored and announced is
    // then the user's own change.
    connect(m_includeMine, &QAction::toggled, this, [this](bool on) {
        m_state.disclosure().setIncludePrivateNotes(on);
        // A screen reader says a menu entry is checked but never that it is not: both are told.
        AccessibleAnnouncement::announce(m_share,
                                         on ? QStringLiteral("Include my notes: checked")
                                            : QStringLiteral("Include my notes: not checked"));
    });
    connect(m_createNotes, &QPushButton::clicked, this, [this] {
        // The meeting is looked up when the button is pressed, not when it is built, because the
        // same button serves whichever meeting is selected. With none selected the press does
        // nothing; the handlers for audio and transcription below follow the same rule.
        if (const auto record = m_state.selectedMeeting())
            m_state.notes().createNotes(*record);
    });
    return notes;
}

// Built once and shown only while the selected meeting is the one being recorded. refresh()
// supplies the caption and the text, tick() the elapsed time, so the clock can advance without
// setting the transcript again.
QWidget *MeetingDetailView::buildLiveConversation()
{
    m_live = new QWidget(this);
    m_live->setObjectName(QStringLiteral("liveConversation"));
    auto *layout = new QVBoxLayout(m_live);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *header = new QHBoxLayout();
    m_liveCaption = plainLabel(QString(), m_live, 10, QStringLiteral("accent"), QFont::DemiBold);
    m_liveCaption->setObjectName(QStringLiteral("liveCaption"));
    m_liveCaption->setFont(UiFont::pixels(10, QFont::DemiBold, false, 1.2));
    header->addWidget(m_liveCaption);
    header->addStretch(1);
    m_liveElapsed = new MeetingElapsedRow(m_live);
    m_liveElapsed->setFixedWidth(125);
    header->addWidget(m_liveElapsed);
    layout->addLayout(header);
    QFrame *box = card(QStringLiteral("card"), m_live);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(18, 18, 18, 18);
    m_liveTranscript = transcriptView(box, QStringLiteral("Live transcript"));
    m_liveTranscript->setObjectName(QStringLiteral("liveTranscript"));
    boxLayout->addWidget(m_liveTranscript);
    layout->addWidget(box);
    return m_live;
}

QWidget *MeetingDetailView::buildPrivateNotes()
{
    auto *notes = new QWidget(this);
    auto *layout = new QVBoxLayout(notes);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *header = new QHBoxLayout();
    header->addWidget(caption(QStringLiteral("MY NOTES \u00B7 PRIVATE"), notes));
    header->addStretch(1);
    m_unsaved = plainLabel(QStringLiteral("Unsaved changes"), notes, 11, QStringLiteral("secondary"));
    m_unsaved->setObjectName(QStringLiteral("unsavedChanges"));
    header->addWidget(m_unsaved);
    layout->addLayout(header);
    m_notesEditor = new QPlainTextEdit(notes);
    m_notesEditor->setObjectName(QStringLiteral("notesEditor"));
    m_notesEditor->setAccessibleName(QStringLiteral("Personal meeting notes"));
    m_notesEditor->setFont(UiFont::pixels(13));
    m_notesEditor->setMinimumHeight(130);
    // Without this, Tab would insert a tab character and a keyboard user could not leave the
    // editor with it.
    m_notesEditor->setTabChangesFocus(true);
    layout->addWidget(m_notesEditor);
    layout->addWidget(plainLabel(QStringLiteral("Only shared when you explicitly choose Include my notes."), notes, 11,
                                 QStringLiteral("secondary")));
    // textChanged fires for setPlainText() as well as for typing, and this editor has no signal
    // for typing alone. The flag set in reloadDrafts() tells the two apart.
    connect(m_notesEditor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_loadingNotes)
            m_state.selection().editNotes(m_notesEditor->toPlainText());
    });
    return notes;
}

// The heading button stays in the card, and everything below it sits in m_detailsContent, so that
// folding is a single change of visibility. The parts inside keep being refreshed while folded and
// are current when they are unfolded.
QWidget *MeetingDetailView::buildRecordingDetails()
{
    QFrame *details = card(QStringLiteral("card"), this);
    details->setObjectName(QStringLiteral("recordingDetails"));
    auto *layout = new QVBoxLayout(details);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(0);
    m_disclosure = new QPushButton(details);
    m_disclosure->setObjectName(QStringLiteral("recordingDetailsToggle"));
    m_disclosure->setProperty("role", QStringLiteral("disclosure"));
    m_disclosure->setFont(UiFont::pixels(14, QFont::Medium));
    m_disclosure->setCursor(Qt::PointingHandCursor);
    ringOnFocus(m_disclosure, 3);
    layout->addWidget(m_disclosure);

    m_detailsContent = new QWidget(details);
    auto *content = new QVBoxLayout(m_detailsContent);
    content->setContentsMargins(0, 15, 0, 0);
    content->setSpacing(18);

    auto *audio = new QHBoxLayout();
    audio->setSpacing(10);
    m_play = smallButton(QStringLiteral("Play audio"), QStringLiteral("play.fill"), m_detailsContent);
    m_play->setObjectName(QStringLiteral("playAudio"));
    m_reveal = smallButton(QStringLiteral("Reveal audio"), QStringLiteral("folder"), m_detailsContent);
    m_reveal->setObjectName(QStringLiteral("revealAudio"));
    m_reveal->setToolTip(QStringLiteral("Show the audio file in Files"));
    m_delete = smallButton(QStringLiteral("Delete"), QStringLiteral("trash"), m_detailsContent);
    m_delete->setObjectName(QStringLiteral("deleteMeeting"));
    audio->addWidget(m_play);
    audio->addWidget(m_reveal);
    audio->addStretch(1);
    audio->addWidget(m_delete);
    content->addLayout(audio);

    auto *conversation = new QVBoxLayout();
    conversation->setSpacing(12);
    auto *header = new QHBoxLayout();
    header->addWidget(caption(QStringLiteral("CONVERSATION"), m_detailsContent));
    header->addStretch(1);
    m_copyConversation
        = smallButton(QStringLiteral("Copy conversation"), QStringLiteral("doc.on.doc"), m_detailsContent, 11);
    m_copyConversation->setObjectName(QStringLiteral("copyConversation"));
    m_copyConversation->setProperty("role", QStringLiteral("plainAction"));
    header->addWidget(m_copyConversation);
    conversation->addLayout(header);
    m_conversationStatus = plainLabel(QString(), m_detailsContent, 12, QStringLiteral("secondary"));
    m_conversationStatus->setObjectName(QStringLiteral("conversationStatus"));
    AccessibleProgress::attach(m_conversationStatus, QStringLiteral("Transcription status"));
    m_conversationStatus->setWordWrap(true);
    conversation->addWidget(m_conversationStatus);
    m_transcriptBox = card(QStringLiteral("card"), m_detailsContent);
    auto *boxLayout = new QVBoxLayout(m_transcriptBox);
    boxLayout->setContentsMargins(18, 18, 18, 18);
    m_transcript = transcriptView(m_transcriptBox, QStringLiteral("Transcript"));
    m_transcript->setObjectName(QStringLiteral("transcript"));
    boxLayout->addWidget(m_transcript);
    conversation->addWidget(m_transcriptBox);
    m_noTranscript = plainLabel(QString(), m_detailsContent, 13, QStringLiteral("secondary"));
    m_noTranscript->setObjectName(QStringLiteral("noTranscript"));
    m_noTranscript->setWordWrap(true);
    conversation->addWidget(m_noTranscript);
    m_transcribe = smallButton(QString(), QStringLiteral("text.word.spacing"), m_detailsContent, 11);
    m_transcribe->setObjectName(QStringLiteral("transcribeAgain"));
    m_transcribe->setProperty("role", QStringLiteral("plainAction"));
    conversation->addWidget(m_transcribe, 0, Qt::AlignLeading);
    content->addLayout(conversation);
    layout->addWidget(m_detailsContent);

    // The click only flips the stored state; the arrow, the accessible state and the visibility
    // follow when refresh() reads it back.
    connect(m_disclosure, &QPushButton::clicked, this,
            [this] { m_state.disclosure().setDetailsExpanded(!m_state.detailsExpanded()); });
    connect(m_play, &QPushButton::clicked, this, [this] {
        if (const auto record = m_state.selectedMeeting())
            m_state.playback().togglePlayback(*record);
    });
    connect(m_reveal, &QPushButton::clicked, this, [this] {
        if (const auto record = m_state.selectedMeeting())
            m_state.playback().revealAudio(*record);
    });
    connect(m_delete, &QPushButton::clicked, this, [this] { m_state.deletion().requestDelete(); });
    connect(m_copyConversation, &QPushButton::clicked, this, &MeetingDetailView::copyConversationRequested);
    connect(m_transcribe, &QPushButton::clicked, this, [this] {
        if (const auto record = m_state.selectedMeeting())
            m_state.transcription().retranscribe(*record);
    });
    return details;
}

// Brings the drafts into the editors, apart from refresh(), so that ordinary state changes do not
// touch what the user is typing.
void MeetingDetailView::reloadDrafts()
{
    m_title->showText(m_state.titleDraft());
    // setPlainText() discards the undo history and moves the cursor to the start, so it is skipped
    // when the editor already holds the draft, as it does after the user's own typing.
    if (m_notesEditor->toPlainText() != m_state.notesDraft()) {
        // setPlainText() emits textChanged before it returns, so the flag needs to cover just this
        // call; without it the loaded draft would be sent back as an edit.
        m_loadingNotes = true;
        m_notesEditor->setPlainText(m_state.notesDraft());
        m_loadingNotes = false;
    }
}

// Copies the state into widgets that already exist, so it can be called after any change and as
// often as needed. Announcements and the note sections also depend on what an earlier call saw,
// through m_toldUnsaved, m_saveAsked, m_announcedNotesOutcome and m_sectionsKey.
void MeetingDetailView::refresh()
{
    const auto selected = m_state.selectedMeeting();
    if (!selected) {
        m_title->setEnabled(false);
        m_notesEditor->setEnabled(false);
        return;
    }
    const MeetingRecord &record = *selected;
    const MeetingStore &store = m_state.store();
    const bool blocked = m_state.isMeetingActionBlocked();
    // The store's recording and transcription flags concern its active meeting. Without this test,
    // another meeting selected meanwhile would be shown as the one being recorded or transcribed.
    const bool active = store.activeMeetingID() == record.id;

    // Header.
    m_date->setText(MeetingFormatting::completeDateText(record.createdAt));
    m_title->setEnabled(true);
    m_saveChanges->setVisible(m_state.hasUnsavedEdits());
    // Kept for tick(), which has no record at hand. While it is true the stored duration is left
    // out here and the line is written from the recording clock, by the tick() that ends this
    // method.
    m_recordingShown = store.isRecording() && active;
    if (!m_recordingShown)
        showAudioLength(record.duration, record.recordingIncomplete);

    refreshNotes(record);

    // Live conversation.
    m_live->setVisible(store.isRecording() && active);
    m_liveCaption->setText(
        symbolGlyph(QStringLiteral("waveform")) + QLatin1Char(' ')
        + (store.isPaused() ? QStringLiteral("PAUSED CONVERSATION") : QStringLiteral("LIVE CONVERSATION")));
    m_liveCaption->setAccessibleName(store.isPaused() ? QStringLiteral("Paused conversation")
                                                      : QStringLiteral("Live conversation"));
    m_liveTranscript->setTranscript(record.transcript.isEmpty() ? QStringLiteral("Listening for speech\u2026")
                                                                : record.transcript);
    setRole(m_liveTranscript, record.transcript.isEmpty() ? QStringLiteral("secondary") : QString());

    // Private notes.
    m_notesEditor->setEnabled(true);
    m_unsaved->setVisible(m_state.hasUnsavedEdits());
    // The button that goes and the line that comes are not spoken by themselves.
    if (m_state.hasUnsavedEdits() && !m_toldUnsaved)
        AccessibleAnnouncement::announce(m_unsaved, QStringLiteral("Unsaved changes"));
    // Runs only after a save the user asked for and once nothing is left unsaved; clearing the
    // flag keeps later refreshes silent.
    if (!m_state.hasUnsavedEdits() && m_saveAsked) {
        m_saveAsked = false;
        AccessibleAnnouncement::announce(m_unsaved, QStringLiteral("Changes saved"));
    }
    // Remembers what was last told, so only the change is spoken: a first typed letter turns it
    // from false to true and is announced, while the second finds it true and stays silent. After
    // a save it is false again, ready for the next edit.
    m_toldUnsaved = m_state.hasUnsavedEdits();

    // Recording details.
    const bool expanded = m_state.detailsExpanded();
    m_disclosure->setText((expanded ? QStringLiteral("\u25BE  ") : QStringLiteral("\u25B8  "))
                          + symbolGlyph(QStringLiteral("waveform")) + QStringLiteral("  Recording details"));
    m_disclosure->setAccessibleName(QStringLiteral("Recording details"));
    AccessibleControls::setExpanded(m_disclosure, expanded);
    m_detailsContent->setVisible(expanded);
    // playingID() is empty when nothing plays, and an empty optional equals no ID, so the
    // comparison needs no separate test.
    const bool playing = m_state.playingID() == record.id;
    m_play->setText(playing ? QStringLiteral("Stop audio") : QStringLiteral("Play audio"));
    m_play->setIcon(symbolIcon(playing ? QStringLiteral("stop.fill") : QStringLiteral("play.fill")));
    // Playing is barred only during a recording, of whichever meeting; deleting and transcribing
    // wait for all work that blocks a meeting action.
    m_play->setEnabled(!store.isRecording());
    m_delete->setEnabled(!blocked);
    m_copyConversation->setEnabled(!record.transcript.isEmpty());
    const auto status = store.transcriptionStatus();
    m_conversationStatus->setVisible(active && status.has_value());
    m_conversationStatus->setText(symbolGlyph(QStringLiteral("waveform")) + QLatin1Char(' ')
                                  + status.value_or(QString()));
    AccessibleProgress::setValue(m_conversationStatus, store.transcriptionPercent());
    const bool hasTranscript = !record.transcript.isEmpty();
    m_transcriptBox->setVisible(hasTranscript);
    m_transcript->setTranscript(record.transcript);
    m_noTranscript->setVisible(!hasTranscript);
    m_noTranscript->setText(
        active && (store.isRecording() || store.isTranscribing())
            ? QStringLiteral("Listening for speech\u2026")
            : QStringLiteral("No conversation text yet. You can transcribe the audio on this computer."));
    // While a transcription runs the flag is expected; it tells of an interruption once none runs.
    m_incomplete->setVisible(record.transcriptIncomplete && !store.isTranscribing());
    m_transcribe->setText(hasTranscript ? QStringLiteral("Transcribe again / Retry")
                                        : QStringLiteral("Transcribe / Retry"));
    m_transcribe->setEnabled(!blocked);
    // Last, because it depends on m_recordingShown and on the visibility of the live part, both
    // settled above. It fills in the times now rather than at the next beat.
    tick();
}

// A recording's length is known only when it stops: until then the line counts along with the
// recording's own clock.
void MeetingDetailView::showAudioLength(double seconds, bool incomplete)
{
    // A recording whose file stopped taking audio holds only what came before.
    const QString text = MeetingFormatting::formatMeetingDuration(seconds)
        + QStringLiteral(" audio \u00B7 Saved on this computer")
        + (incomplete ? QStringLiteral(" \u00B7 Recording stopped early: its file could not be written") : QString());
    // tick() comes here again and again, while the text changes only as often as its formatted
    // duration, so an unchanged label is left alone.
    if (m_audioLine->text() != text)
        m_audioLine->setText(text);
}

void MeetingDetailView::tick()
{
    if (m_recordingShown)
        showAudioLength(m_state.recording().elapsedSeconds());
    // isVisibleTo() asks whether the part would show if this view did, so the time is also right
    // when a refresh comes before the window is shown; isVisible() would be false then.
    if (m_live->isVisibleTo(this))
        m_liveElapsed->display(m_state.store().isPaused(), m_state.recording().elapsedSeconds());
}

// Chooses what the notes part shows. Whether work runs, which title the button has and what the
// outcome says all come from m_state.notes(); the presence of notes is judged here, from the text
// itself.
void MeetingDetailView::refreshNotes(const MeetingRecord &record)
{
    const bool working = m_state.notes().notesWorking(record);
    // Notes of nothing but spaces or line breaks count as none, so they show the empty card and
    // cannot be copied or shared.
    const bool hasNotes = !Text::trimmedWhitespace(record.generatedNotes).isEmpty();
    m_spinner->setVisible(working);
    m_copyNotes->setEnabled(hasNotes);
    m_share->setEnabled(hasNotes);
    {
        // Setting the check would emit toggled, and the handler would store the value again and
        // announce it as if the user had chosen it. The braces end the blocking right after,
        // before anything else happens.
        const QSignalBlocker blocker(m_includeMine);
        m_includeMine->setChecked(m_state.includePrivateNotes());
    }
    m_createNotes->setVisible(m_state.notes().showsCreateNotes(record));
    m_createNotes->setText(m_state.notes().createNotesTitle(record));
    m_createNotes->setEnabled(m_state.notes().canCreateNotes());
    m_privacyWarning->setVisible(m_state.includePrivateNotes());

    m_notesStatus->setVisible(working);
    if (working) {
        m_notesStatus->setText(m_state.notes().notesStatusText(record));
        // The percentage belongs to the meeting whose notes the store is generating. If this one
        // counts as working but is not that meeting, it gets no figure instead of another's
        // progress.
        AccessibleProgress::setValue(
            m_notesStatus,
            m_state.store().notesGenerationID() == record.id ? m_state.store().notesGenerationPercent() : std::nullopt);
    }
    const auto completion = m_state.notes().notesCompletionText(record);
    m_notesCompletion->setVisible(completion.has_value());
    m_notesCompletion->setText(symbolGlyph(QStringLiteral("checkmark.circle")) + QStringLiteral("  ")
                               + completion.value_or(QString()));
    m_notesCompletion->setAccessibleName(completion.value_or(QString()));

    m_sections->setVisible(hasNotes);
    m_notesEmpty->setVisible(!hasNotes);
    m_notesEmptyHint->setText(record.transcript.isEmpty()
                                  ? QStringLiteral("Once there\u2019s a conversation, you can create notes here.")
                                  : QStringLiteral("Create notes from this conversation on this computer."));
    // Without notes the old cards stay in the hidden widget together with their key; when the same
    // notes are shown again the key still matches and nothing is rebuilt.
    if (hasNotes)
        rebuildSections(record);

    const auto error = m_state.notes().notesErrorText(record);
    m_notesError->setVisible(error.has_value());
    m_notesError->setText(error.value_or(QString()));
    announceNotesOutcome(record, working, completion, error);
}

// Reached on each refresh that has a meeting, so it has to recognise an outcome it has already
// spoken; the key of the last one is all it keeps.
void MeetingDetailView::announceNotesOutcome(const MeetingRecord &record, bool working,
                                             const std::optional<QString> &completion,
                                             const std::optional<QString> &error)
{
    // Notes take a while and the user may work elsewhere meanwhile: how they ended is announced,
    // once per run (showing the meeting again later says nothing).
    if (working) {
        // A new run forgets the old outcome, so one that ends in the same words is spoken again.
        m_announcedNotesOutcome.clear();
        return;
    }
    // An error wins when there is also a completion text.
    const std::optional<QString> outcome = error ? error : completion;
    if (!outcome)
        return;
    // The ID is part of the key because two meetings can end with the same words, and each needs
    // its own announcement.
    const QString key = record.id.toString() + QLatin1Char('\n') + *outcome;
    if (key == m_announcedNotesOutcome)
        return;
    m_announcedNotesOutcome = key;
    AccessibleAnnouncement::announce(error ? m_notesError : m_notesCompletion, *outcome,
                                     error ? AccessibleAnnouncement::Urgency::Assertive
                                           : AccessibleAnnouncement::Urgency::Polite);
}

// Compares a key of what shapes the cards with the key of the last build and leaves the cards
// alone when they match. refresh() also runs for unrelated changes, and building anew each time
// would lose the keyboard focus on a toggle and any text selected in a block.
void MeetingDetailView::rebuildSections(const MeetingRecord &record)
{
    QString key = record.id.toString() + QLatin1Char('\n') + record.generatedNotes;
    QList<int> expanded(m_state.disclosure().expandedSections().begin(), m_state.disclosure().expandedSections().end());
    // A set has no fixed order, so the same sections could otherwise give two keys; with 3 and 1
    // unfolded, the key ends in ",1,3" either way.
    std::sort(expanded.begin(), expanded.end());
    for (int id : expanded)
        key += QLatin1Char(',') + QString::number(id);
    if (key == m_sectionsKey)
        return;
    m_sectionsKey = key;
    clearLayout(m_sectionsLayout);

    const MeetingNotesPresentation presentation(record.generatedNotes);
    // Gathers titles and blocks in the order shown, for the description a screen reader reads.
    // Blocks hidden by folding are left out of it until the section is unfolded.
    QStringList reading;
    QWidget *lastStop = m_sections;
    for (const auto &section : presentation.sections) {
        reading << section.title;
        QFrame *sectionCard = card(QStringLiteral("outlinedCard"), m_sections);
        sectionCard->setObjectName(QStringLiteral("notesSection"));
        auto *layout = new QVBoxLayout(sectionCard);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(14);

        auto *header = new QHBoxLayout();
        header->setSpacing(10);
        QFrame *tile = card(QStringLiteral("symbolTile"), sectionCard);
        tile->setFixedSize(28, 28);
        auto *tileLayout = new QVBoxLayout(tile);
        tileLayout->setContentsMargins(0, 0, 0, 0);
        QLabel *symbol = plainLabel(symbolGlyph(section.symbol), tile, 14, QStringLiteral("accent"), QFont::Medium);
        symbol->setObjectName(QStringLiteral("sectionSymbol"));
        AccessibleControls::setDecorative(symbol);
        symbol->setAlignment(Qt::AlignCenter);
        symbol->setAccessibleName(section.title + QStringLiteral(" section"));
        tileLayout->addWidget(symbol);
        header->addWidget(tile);
        QLabel *title = plainLabel(section.title, sectionCard, 16, QString(), QFont::DemiBold);
        title->setObjectName(QStringLiteral("sectionTitle"));
        title->setAccessibleDescription(QStringLiteral("heading"));
        header->addWidget(title, 1);
        layout->addLayout(header);

        const bool isExpanded = m_state.disclosure().expandedSections().contains(section.id);
        // With 9 blocks this gives 6 folded and 9 unfolded; with 4 it gives 4 both ways.
        const qsizetype shown
            = isExpanded ? section.blocks.size() : std::min<qsizetype>(collapsedBlocks, section.blocks.size());
        for (qsizetype i = 0; i < shown; ++i) {
            const auto &block = section.blocks.at(i);
            QLabel *text = richBlockLabel(block.text, sectionCard);
            text->setObjectName(QStringLiteral("notesBlock"));
            // Takes the words back out of the label's HTML, so that its tags are not read out. The
            // character removed is the zero-width space, an invisible place for a line break that
            // has no use in speech.
            reading << QTextDocumentFragment::fromHtml(text->text()).toPlainText().remove(QChar(0x200B));
            if (block.kind == MeetingNotesPresentation::Block::Kind::paragraph) {
                layout->addWidget(text);
                continue;
            }
            auto *row = new QHBoxLayout();
            row->setSpacing(10);
            QLabel *icon = nullptr;
            // checked has three states: absent for an ordinary bullet, false for an open action
            // and true for a finished one. The first test asks whether there is a value, the next
            // one what it is; in the other order an absent value would be read.
            if (!block.checked) {
                icon = plainLabel(QStringLiteral("\u25CF"), sectionCard, 6, QStringLiteral("accent"));
                AccessibleControls::setDecorative(icon);
            } else if (!*block.checked) {
                icon = plainLabel(QStringLiteral("\u2610"), sectionCard, 15, QStringLiteral("accent"));
                icon->setAccessibleName(QStringLiteral("Action item"));
            } else {
                icon = plainLabel(QStringLiteral("\u2611"), sectionCard, 15, QStringLiteral("accent"));
                icon->setAccessibleName(QStringLiteral("Completed action"));
            }
            icon->setObjectName(QStringLiteral("bulletIcon"));
            icon->setFixedWidth(15);
            icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            // The small dot is lowered to stand beside the first line of text; the boxes are tall
            // enough to start at the top.
            icon->setContentsMargins(0, block.checked ? 0 : 5, 0, 0);
            row->addWidget(icon, 0, Qt::AlignTop);
            row->addWidget(text, 1);
            layout->addLayout(row);
        }
        if (section.blocks.size() > collapsedBlocks) {
            auto *toggle = new QPushButton(isExpanded ? QStringLiteral("Show less")
                                                      : QStringLiteral("Show all %1 items").arg(section.blocks.size()),
                                           sectionCard);
            toggle->setObjectName(QStringLiteral("sectionToggle"));
            toggle->setProperty("role", QStringLiteral("link"));
            toggle->setFont(UiFont::pixels(12));
            toggle->setCursor(Qt::PointingHandCursor);
            ringOnFocus(toggle, 3);
            // Copied, because section belongs to presentation, which is gone by the time the
            // button is pressed.
            const int id = section.id;
            // The press changes the set of unfolded sections, and with it the key, so the next
            // refresh builds new cards and this toggle is replaced by one with the other wording.
            connect(toggle, &QPushButton::clicked, this, [this, id] { m_state.disclosure().toggleSection(id); });
            layout->addWidget(toggle, 0, Qt::AlignLeading);
            // Made after everything below the notes: put back in reading order.
            QWidget::setTabOrder(lastStop, toggle);
            // With toggles in the first and third sections, the chain runs from the notes to the
            // first toggle and then to the third section's, past the section without one.
            lastStop = toggle;
        }
        m_sectionsLayout->addWidget(sectionCard);
    }
    m_sections->setAccessibleDescription(reading.join(QLatin1Char('\n')));
}
