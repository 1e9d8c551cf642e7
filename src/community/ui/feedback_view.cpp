/*
 * Builds the feedback sheet and turns what the user typed into a mailto: link. Typing drives the
 * state: each text change decides whether the placeholder shows and whether Send is enabled, and
 * then recolours the sheet. Pressing Send takes a usage snapshot, composes the link and hands it
 * to the URL opener; on success the host's dismiss callback runs. If nothing opened, the sheet
 * stays, keeps a plain-text copy of the mail in m_lastBody and offers it through the copy button.
 */
#include "community/ui/feedback_view.h"

#include "community/ui/clipboard_text.h"
#include "core/ui/accessible_announcement.h"
#include "core/ui/accessible_controls.h"
#include "core/ui/app_scheme.h"
#include "core/ui/app_style.h"
#include "core/ui/color_values.h"
#include "core/ui/focus_ring.h"
#include "core/ui/look.h"
#include "core/ui/palette.h"
#include "core/ui/sheet_outside_click_dismissal.h"
#include "core/ui/ui_font.h"
#include "platform/desktop_appearance.h"
#include "settings/settings_source.h"
#include "settings/usage_counters.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

} // namespace

// The history, settings and counters are held by reference, so they must outlive the sheet. The
// opener and the copier start out as the desktop's own and can be replaced through the setters. An
// appearance is optional: without one the sheet stays in its light look.
FeedbackView::FeedbackView(const HistoryStore &history, const SettingsSource &settings, UsageCounters &counters,
                           std::function<void()> onDismiss, DesktopAppearance *appearance, QWidget *parent)
    : QWidget(parent)
    , m_history(history)
    , m_settings(settings)
    , m_counters(counters)
    , m_onDismiss(std::move(onDismiss))
    , m_appearance(appearance)
    , m_openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); })
    , m_copyText(&CommunityClipboard::copyText)
{
    setFixedSize(sheetSize);
    setAccessibleName(QStringLiteral("Send feedback"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    m_title = new QLabel(QStringLiteral("Send feedback"), this);
    m_title->setFont(UiFont::pixels(20, QFont::Bold));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setFlat(true);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setAutoDefault(false);
    FocusRing::attach(m_cancel, Palette::accentMid(), 4);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_cancel);
    column->addLayout(header);

    auto *segmentRow = new QWidget(this);
    segmentRow->setObjectName(QStringLiteral("segments"));
    auto *segments = new QHBoxLayout(segmentRow);
    segments->setContentsMargins(2, 2, 2, 2);
    segments->setSpacing(2);
    m_segments = new QButtonGroup(this);
    // Exclusive, so checking one segment unchecks the one before it, and clicking the chosen
    // segment leaves it chosen.
    m_segments->setExclusive(true);
    for (FeedbackCategory category : Feedback::allCategories()) {
        auto *segment = new QPushButton(Feedback::shortLabel(category), segmentRow);
        segment->setCheckable(true);
        // Assistive tools hear a radio button, because one kind out of several is chosen here,
        // where a checkable push button would pass for an independent toggle.
        AccessibleControls::setRole(segment, QAccessible::RadioButton);
        segment->setAutoDefault(false);
        segment->setFont(UiFont::pixels(12));
        segment->setAccessibleName(Feedback::rawValue(category));
        segment->setCursor(Qt::PointingHandCursor);
        FocusRing::attach(segment, Palette::accentMid(), 5);
        // The button's id is the category's integer value. The click handler casts the id back to
        // a category and setCategory() looks the button up by it, so the two must stay the same
        // number.
        m_segments->addButton(segment, int(category));
        segments->addWidget(segment, 1);
    }
    column->addWidget(segmentRow);

    auto *editorBox = new QWidget(this);
    editorBox->setObjectName(QStringLiteral("editorBox"));
    editorBox->setFixedHeight(130);
    auto *editorInset = new QVBoxLayout(editorBox);
    editorInset->setContentsMargins(8, 8, 8, 8);
    m_message = new QPlainTextEdit(editorBox);
    m_message->setFont(UiFont::pixels(13));
    m_message->setFrameShape(QFrame::NoFrame);
    // Tab leaves the message for the next control and inserts no tab character, so the keyboard
    // can reach the contact field and the buttons.
    m_message->setTabChangesFocus(true);
    m_message->setAccessibleName(QStringLiteral("Message"));
    // The viewport leaves its background unpainted, so the rounded fill of the surrounding box
    // shows through.
    m_message->viewport()->setAutoFillBackground(false);
    editorInset->addWidget(m_message);
    // Over the box's corner, 12 in and 14 down, while the message is completely empty.
    m_placeholder = new QLabel(QStringLiteral("What happened, or what would help?"), editorBox);
    m_placeholder->setFont(UiFont::pixels(13));
    // The label lies on top of the editor, so mouse clicks must pass through it to place the
    // cursor in the message.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->move(12, 14);
    // The label is in no layout, which is why its position and size are set by hand.
    m_placeholder->adjustSize();
    column->addWidget(editorBox);

    m_contact = new QLineEdit(this);
    m_contact->setPlaceholderText(QStringLiteral("Email (optional)"));
    m_contact->setFont(UiFont::pixels(13));
    m_contact->setAccessibleName(QStringLiteral("Email (optional)"));
    m_contact->installEventFilter(this); // Return here does nothing
    column->addWidget(m_contact);

    column->addStretch(1);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    m_copy = new QPushButton(QStringLiteral("Copy Message"), this);
    m_copy->setAutoDefault(false);
    FocusRing::attach(m_copy, Palette::accentMid(), 6);
    m_copy->hide();
    m_send = new QPushButton(QStringLiteral("Send"), this);
    m_send->setAutoDefault(false);
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setMinimumWidth(72);
    FocusRing::attach(m_send, Palette::accentMid(), 6);
    // Shown when no mail program took the message, beside the button that copies it.
    m_notice = new QLabel(this);
    m_notice->setFont(UiFont::pixels(12));
    m_notice->setWordWrap(true);
    m_notice->hide();
    footer->addWidget(m_notice, 1);
    // While the notice is hidden, this spacer takes the spare width and keeps the buttons at the
    // right edge. Once the notice shows, its stretch of 1 takes that width and the spacer shrinks
    // to nothing.
    footer->addStretch(0);
    footer->addWidget(m_copy);
    footer->addWidget(m_send);
    column->addLayout(footer);
    // The sheet opens in the message, where the user starts; Return there is a new line, so it
    // never dismisses the sheet by accident.
    m_message->setFocus(Qt::OtherFocusReason);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    // idClicked comes from clicks and not from setChecked(), so the setChecked() call in
    // setCategory() does not lead back here.
    connect(m_segments, &QButtonGroup::idClicked, this, [this](int id) { setCategory(FeedbackCategory(id)); });
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] {
        // A single space already hides the placeholder, while Send follows the separate rule in
        // canSend().
        m_placeholder->setVisible(m_message->document()->isEmpty());
        m_send->setEnabled(canSend());
        // Must follow setEnabled(), because restyle() picks the strength of the Send button's fill
        // from its enabled state.
        restyle();
    });
    connect(m_send, &QPushButton::clicked, this, &FeedbackView::send);
    connect(m_copy, &QPushButton::clicked, this, &FeedbackView::copyMessage);
    if (appearance)
        connect(appearance, &DesktopAppearance::changed, this, &FeedbackView::restyle);

    // A dismissal from here runs the same callback as Cancel, and what was typed is not sent.
    auto *dismissal = new SheetOutsideClickDismissal(
        [this] {
            if (m_onDismiss)
                m_onDismiss();
        },
        this);
    dismissal->install(this);

    // m_category already holds this value, but no segment is checked until this call.
    setCategory(FeedbackCategory::idea);
    // No textChanged has fired yet for the empty message, so Send is disabled by hand, before
    // restyle() reads that state.
    m_send->setEnabled(false);
    restyle();
}

// Keeps the stored category and the checked segment in step, for clicks as well as for calls from
// outside. A category without a segment is stored and leaves the checked segment as it was.
void FeedbackView::setCategory(FeedbackCategory category)
{
    m_category = category;
    if (QAbstractButton *segment = m_segments->button(int(category)))
        segment->setChecked(true);
}

bool FeedbackView::canSend() const
{
    return Feedback::canSend(m_message->toPlainText());
}

// Checks canSend() again because it is public and can be called without going through the button,
// whose disabled state guards only clicks.
void FeedbackView::send()
{
    if (!canSend())
        return;
    const UsageSnapshot snapshot = UsageSnapshot::make(m_history, m_settings.settings().firstUseDate);
    const QUrl url = Feedback::mailtoURL(m_category, m_message->toPlainText(), m_contact->text(), snapshot);
    // An invalid link or an empty opener counts as not opened, and the opener is then not called
    // at all.
    const bool opened = url.isValid() && m_openUrl && m_openUrl(url);
    m_counters.increment(UsageEvent::feedbackSent);
    if (opened) {
        // The callback belongs to the host and may take the sheet down, so nothing of the sheet is
        // touched after it.
        if (m_onDismiss)
            m_onDismiss();
        return;
    }
    // No mail program took the message: keep everything typed and offer it for pasting elsewhere.
    m_lastBody = QStringLiteral("To: ") + Feedback::contactAddress() + QStringLiteral("\nSubject: Vantelo feedback: ")
        + Feedback::rawValue(m_category) + QStringLiteral("\n\n")
        + snapshot.text(m_message->toPlainText().trimmed(), m_contact->text().trimmed());
    m_notice->setText(
        QStringLiteral("No mail program opened. Copy the message and send it to %1.").arg(Feedback::contactAddress()));
    m_notice->show();
    // An earlier copy may have left "Copied" on the button; the body is new now, so the label
    // starts over.
    m_copy->setText(QStringLiteral("Copy Message"));
    m_copy->show();
    // Nothing was sent: said at once, or the user takes the closing sheet for a sent message.
    AccessibleAnnouncement::announce(m_notice, m_notice->text(), AccessibleAnnouncement::Urgency::Assertive);
}

// Copies the text composed by the last failed Send, not the field's present content. The button is
// hidden until such a Send, so m_lastBody is filled by the time it can be clicked.
void FeedbackView::copyMessage()
{
    if (m_copyText && m_copyText(m_lastBody)) {
        m_copy->setText(QStringLiteral("Copied"));
        AccessibleAnnouncement::announce(m_copy, QStringLiteral("Copied"));
    } else {
        // The notice is reused for the failure and read out at once, and the button keeps its
        // label so that the user can try again.
        m_notice->setText(QStringLiteral("Couldn\u2019t copy to the clipboard. Select the message above and copy it."));
        AccessibleAnnouncement::announce(m_notice, m_notice->text(), AccessibleAnnouncement::Urgency::Assertive);
    }
}

// Watches the contact field only. Returning true ends the key press here, so neither the field nor
// a parent widget gets to act on it; other events take their normal course.
bool FeedbackView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_contact && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Rebuilds the colours from the current appearance. It runs at the end of construction, on
// appearance changes and on every text change, so it must stay repeatable and needs all child
// widgets to exist.
void FeedbackView::restyle()
{
    // Light when no appearance was given, and also when it has been destroyed since, as the
    // QPointer is then null.
    const bool dark = m_appearance && m_appearance->isDark();
    const QString ink = styleSheetColor(Look::of(dark).ink);
    const QString secondary = styleSheetColor(Look::of(dark).secondaryInk);
    const QString recessed = styleSheetColor(Look::of(dark).quietFill);
    // The edge of a field or a button, and the chosen segment's: 3:1 on the sheet.
    const QString boundary = styleSheetColor(AppStyle::boundary(AppScheme::palette(dark)));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(ink));
    // "outline: none": the focus ring is the app's, never the style's own box as well.
    m_cancel->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 4px; font-size: 13px; outline: none; }")
            .arg(secondary));
    m_placeholder->setStyleSheet(QStringLiteral("color: %1;").arg(secondary));
    m_notice->setStyleSheet(QStringLiteral("color: %1;").arg(styleSheetColor(Look::of(dark).errorInk)));
    // Found by the object name given in the constructor and used without a null check, so the name
    // must match there, here and in the selector. The same holds for "segments" below.
    findChild<QWidget *>(QStringLiteral("editorBox"))
        ->setStyleSheet(QStringLiteral("#editorBox { background: %1; border-radius: 8px; }"
                                       " QPlainTextEdit { background: transparent; color: %2; border: none; }")
                            .arg(recessed, ink));
    findChild<QWidget *>(QStringLiteral("segments"))
        ->setStyleSheet(QStringLiteral("#segments { background: %1; border-radius: 7px; }"
                                       " QPushButton { color: %2; background: transparent; border: none;"
                                       " border-radius: 5px; padding: 4px 0; outline: none; }"
                                       " QPushButton:checked { background: %3; color: %4; border: 1px solid %5; }")
                            .arg(recessed, secondary,
                                 styleSheetColor(dark ? Palette::cardFillDark() : Palette::cardFillLight()), ink,
                                 boundary));
    m_contact->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2;"
                       " border-radius: 6px; padding: 5px 8px; }")
            .arg(styleSheetColor(dark ? Palette::cardFillDark() : Palette::cardFillLight()), boundary));
    // Inks by palette: a style-sheet colour would fade the placeholder to half the ink, which does
    // not read on the field.
    QPalette contactPalette = m_contact->palette();
    contactPalette.setColor(QPalette::Text, Look::of(dark).ink);
    contactPalette.setColor(QPalette::PlaceholderText, Look::of(dark).secondaryInk);
    m_contact->setPalette(contactPalette);
    QColor fill = Look::of(dark).filledButton;
    // The style sheet has one background for every button state, so the disabled look has to come
    // from here: the same fill at 45 percent opacity.
    if (!m_send->isEnabled())
        fill.setAlphaF(0.45);
    m_send->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 6px;"
                                         " padding: 5px 14px; font-size: 13px; font-weight: 600; outline: none; }")
                              .arg(styleSheetColor(fill)));
    m_copy->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 5px 12px; font-size: 13px; outline: none; }")
            .arg(ink, recessed, boundary));
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::Text, Look::of(dark).ink);
    m_message->setPalette(palette);
    update();
}

// Fills the whole sheet with the content background; the child widgets are painted over it
// afterwards.
void FeedbackView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Look::of(m_appearance && m_appearance->isDark()).contentBackground);
}
