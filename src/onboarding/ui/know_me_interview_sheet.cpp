/*
 * Shows an interview one question at a time in a dialog. The KnowMeInterview object holds the
 * current step and answer text; the buttons, Return and typing call into it, and its signals bring
 * the results back to the widgets. A new step runs refresh(), a changed text goes into the answer
 * field, and the end of the interview accepts the dialog. Colours are set apart from this in
 * setDark(), and the box behind the answer is painted by the dialog itself.
 */
#include "onboarding/ui/know_me_interview_sheet.h"

#include "core/ui/look.h"
#include "core/ui/palette.h"
#include "core/ui/ui_font.h"
#include "core/ui/window_keys.h"
#include "onboarding/know_me_interview.h"
#include "onboarding/ui/ob_palette.h"
#include "onboarding/ui/ob_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One dot per question: accent up to the current one, faint after it.
class ProgressDots : public QWidget {
public:
    ProgressDots(const KnowMeInterview &interview, QWidget *parent)
        : QWidget(parent)
        , m_interview(interview)
    {
        const int count = int(KnowMeInterview::questions().size());
        // Dots are 6 wide with gaps of 5, so they start 11 apart: five questions need 5 * 6 + 4 *
        // 5 = 50.
        setFixedSize(count * 6 + (count - 1) * 5, 6);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const bool dark = OBPalette::isDark(this);
        QColor faint = dark ? Palette::secondaryInkDark() : Palette::secondaryInkLight();
        faint.setAlphaF(0.3f);
        for (int i = 0; i < int(KnowMeInterview::questions().size()); ++i) {
            // The current question counts as reached: step 0 lights one dot, step 2 lights three.
            painter.setBrush(i <= m_interview.step() ? Palette::accentMid() : faint);
            painter.drawEllipse(QRectF(i * 11, 0, 6, 6));
        }
    }

private:
    const KnowMeInterview &m_interview;
};

QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // QLabel would otherwise guess the format and could read text with tags as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

KnowMeInterviewSheet::KnowMeInterviewSheet(ProfileStore &profiles, DictionaryStore &dictionary, UsageCounters &counters,
                                           bool dark, QWidget *parent)
    : QDialog(parent)
    , m_interview(new KnowMeInterview(profiles, dictionary, counters, this))
{
    setWindowTitle(QStringLiteral("Know Me"));
    setModal(true);
    setFixedSize(460, 380);
    Look::mark(this, dark);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(18);

    auto *top = new QHBoxLayout;
    top->setSpacing(5);
    m_dots = new ProgressDots(*m_interview, this);
    top->addWidget(m_dots, 0, Qt::AlignVCenter);
    top->addStretch(1);
    m_skip = new OBButton(QStringLiteral("Skip"), OBButton::Style::text, this);
    m_skip->setPxSize(12);
    m_skip->setRole(QStringLiteral("ink2"));
    top->addWidget(m_skip);
    layout->addLayout(top);

    m_eyebrow = plainLabel(this);
    QFont eyebrow = UiFont::pixels(11, QFont::Bold, true);
    eyebrow.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    m_eyebrow->setFont(eyebrow);
    // The accent as text: the middle accent is too faint for words on the light window.
    m_eyebrow->setProperty("obRole", QStringLiteral("accent"));
    layout->addWidget(m_eyebrow);

    m_prompt = plainLabel(this);
    QFont prompt = UiFont::pixels(22, QFont::Bold);
    prompt.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    m_prompt->setFont(prompt);
    m_prompt->setProperty("obRole", QStringLiteral("ink"));
    layout->addWidget(m_prompt);

    m_hint = plainLabel(this);
    m_hint->setFont(UiFont::pixels(12.5));
    m_hint->setProperty("obRole", QStringLiteral("ink2"));
    layout->addWidget(m_hint);

    m_answerFrame = new QWidget(this);
    m_answerFrame->setObjectName(QStringLiteral("answerFrame"));
    auto *answerLayout = new QHBoxLayout(m_answerFrame);
    answerLayout->setContentsMargins(12, 12, 12, 12);
    m_answer = new QLineEdit(m_answerFrame);
    m_answer->setFrame(false);
    m_answer->setFont(UiFont::pixels(15));
    answerLayout->addWidget(m_answer);
    layout->addWidget(m_answerFrame);
    layout->addStretch(1);

    auto *footer = new QHBoxLayout;
    m_back = new OBButton(QStringLiteral("\u2039 Back"), OBButton::Style::text, this);
    m_back->setAccessibleName(QStringLiteral("Back"));
    m_back->setRole(QStringLiteral("ink2"));
    footer->addWidget(m_back);
    footer->addStretch(1);
    m_next = new OBButton(QStringLiteral("Next"), OBButton::Style::capsule, this);
    m_next->setPadding(16, 7);
    m_next->setPxSize(13);
    footer->addWidget(m_next);
    layout->addLayout(footer);

    // Skipping takes the same way out as the end of the interview: finish(), whose finished()
    // signal accepts the dialog.
    connect(m_skip, &QAbstractButton::clicked, m_interview, &KnowMeInterview::finish);
    connect(m_back, &QAbstractButton::clicked, m_interview, &KnowMeInterview::goBack);
    connect(m_next, &QAbstractButton::clicked, m_interview, &KnowMeInterview::advance);
    connect(m_answer, &QLineEdit::returnPressed, m_interview, &KnowMeInterview::advance);
    // textEdited comes from the user's typing and not from setText(), so text written by the
    // interview is not sent back to it.
    connect(m_answer, &QLineEdit::textEdited, m_interview, &KnowMeInterview::setTextField);
    connect(m_interview, &KnowMeInterview::stepChanged, this, &KnowMeInterviewSheet::refresh);
    connect(m_interview, &KnowMeInterview::textFieldChanged, this, [this] {
        // setText() moves the cursor to the end. Typing in the middle of a word brings the same
        // text back from the interview, and without this check the cursor would jump away.
        if (m_answer->text() != m_interview->textField())
            m_answer->setText(m_interview->textField());
    });
    connect(m_interview, &KnowMeInterview::finished, this, &QDialog::accept);

    // The interview was created before the connections, so its first text and question are fetched
    // by hand.
    m_answer->setText(m_interview->textField());
    refresh();
    // Comes last because it needs the answer field and works on the roles given to the labels and
    // buttons above.
    setDark(dark);
}

// Can be called again while the dialog is open: it marks the new scheme, then sets the window and
// field palettes and reapplies the roles of the children.
void KnowMeInterviewSheet::setDark(bool dark)
{
    Look::mark(this, dark);
    const OBPalette palette = OBPalette::forScheme(dark);
    QPalette window = this->palette();
    window.setColor(QPalette::Window, palette.ground);
    setPalette(window);
    QPalette edit = m_answer->palette();
    edit.setColor(QPalette::Text, dark ? Palette::inkDark() : Palette::inkLight());
    // The field has no background of its own, so the rounded box painted by the dialog shows
    // through.
    edit.setColor(QPalette::Base, Qt::transparent);
    QColor placeholder = dark ? Palette::secondaryInkDark() : Palette::secondaryInkLight();
    edit.setColor(QPalette::PlaceholderText, placeholder);
    m_answer->setPalette(edit);
    OB::applyRoles(this);
}

// Brings the widgets in line with the current step, which must be a valid index into questions().
// The answer text is left alone here; it follows textFieldChanged.
void KnowMeInterviewSheet::refresh()
{
    const auto &question = KnowMeInterview::questions().at(m_interview->step());
    m_eyebrow->setText(question.eyebrow);
    m_prompt->setText(question.prompt);
    m_hint->setText(question.hint);
    m_answer->setPlaceholderText(question.placeholder);
    // The prompt is a separate label, so the field takes its text as a name for screen readers.
    m_answer->setAccessibleName(question.prompt);
    // The first question has nothing to go back to.
    m_back->setVisible(m_interview->step() >= 1);
    m_next->setText(m_interview->isLastStep() ? QStringLiteral("Finish") : QStringLiteral("Next"));
    m_next->setAccessibleName(m_next->text());
    // "Finish" and "Next" differ in width, so the layout has to ask for the size again.
    m_next->updateGeometry();
    // The dots read the step while painting and get no signal of their own.
    m_dots->update();
}

// The keyboard starts in the answer: typing answers, and Space cannot press "Skip" by accident.
void KnowMeInterviewSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // As a window of its own it answers Ctrl+W; inside the dashboard's sheet, the sheet does.
    if (isWindow() && !m_keysInstalled) {
        // A dialog can be shown many times; the flag keeps the keys from being installed again.
        m_keysInstalled = true;
        WindowKeys::install(this);
    }
    // Focus is set once control returns to the event loop, after the show has been handled. With
    // the field as context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, m_answer, [answer = m_answer] { answer->setFocus(Qt::OtherFocusReason); });
}

void KnowMeInterviewSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = OBPalette::isDark(this);
    painter.fillRect(rect(), OBPalette::forScheme(dark).ground);
    // The frame is a direct child, so its geometry is already in the dialog's coordinates.
    // Children paint after their parent, which puts the answer on top of this box.
    const QRect field = m_answerFrame->geometry();
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark ? QColor::fromRgbF(1, 1, 1, 0.06f) : QColor::fromRgbF(0, 0, 0, 0.04f));
    painter.drawRoundedRect(QRectF(field), 8, 8);
}
