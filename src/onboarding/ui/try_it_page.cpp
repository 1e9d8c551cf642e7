#include "onboarding/ui/try_it_page.h"

#include "core/text.h"
#include "core/ui/accessible_announcement.h"
#include "core/ui/ui_font.h"
#include "dictation/dictation_session.h"
#include "dictation/hotkey_engine.h"
#include "onboarding/first_words.h"
#include "onboarding/ink_fill.h"
#include "onboarding/onboarding_flow.h"
#include "onboarding/ui/ob_palette.h"
#include "onboarding/ui/ob_widgets.h"
#include "platform/platform_services.h"
#include "platform/push_to_talk_key_naming.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// The desktop's keyboard settings, where one is known.
QPair<QString, QStringList> keyboardSettingsProgram()
{
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper();
    auto has = [](const QString &program) { return !QStandardPaths::findExecutable(program).isEmpty(); };
    if (desktop.contains(QLatin1String("GNOME")) && has(QStringLiteral("gnome-control-center")))
        return {QStringLiteral("gnome-control-center"), {QStringLiteral("keyboard")}};
    if (desktop.contains(QLatin1String("KDE")) && has(QStringLiteral("systemsettings")))
        return {QStringLiteral("systemsettings"), {QStringLiteral("kcm_keyboard")}};
    if (desktop.contains(QLatin1String("XFCE")) && has(QStringLiteral("xfce4-keyboard-settings")))
        return {QStringLiteral("xfce4-keyboard-settings"), {}};
    return {};
}

// GNOME's custom shortcut is the key here, and none has run Vantelo's command yet.
bool customShortcutStillToAdd(DictationSession &session)
{
    const PlatformServices &platform = PlatformServices::live();
    const bool watcherFailed = !session.hotkey().unavailableReason().isEmpty()
        && platform.mechanisms.key == DictationMechanisms::Key::globalShortcutsPortal;
    return !PushToTalkKeyNaming::shared().stepsArrived()
        && gnomeCustomShortcutIsTheRoute(platform.capabilities, platform.mechanisms, watcherFailed);
}

// The key is pressed once to start and once to stop rather than held: a desktop's custom
// shortcut (GNOME runs its command on the press only).
bool keyToggles(DictationSession &session)
{
    const PushToTalkKeyNaming &naming = PushToTalkKeyNaming::shared();
    return naming.stepsArrived() ? naming.stepsToggle() : customShortcutStillToAdd(session);
}

// Names `widget` only when the name changes, so an unchanged one sends no event.
void setNameOnce(QWidget *widget, const QString &name)
{
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

} // namespace

TryItPage::TryItPage(OnboardingFlow &flow, QWidget *parent)
    : OnboardingPage(flow, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_heading = OB::titleLabel(QStringLiteral("Say anything."), this);
    layout->addWidget(m_heading);
    layout->addSpacing(6);
    m_instruction = OB::wrapped(OB::label(QString(), 13, 400, QStringLiteral("ink2"), this));
    m_instruction->setTextFormat(Qt::RichText);
    layout->addWidget(m_instruction);

    m_tip = new QWidget(this);
    auto *tipLayout = new QHBoxLayout(m_tip);
    tipLayout->setContentsMargins(0, 10, 0, 0);
    tipLayout->setSpacing(8);
    m_tipText = OB::wrapped(OB::label(QString(), 11.5, 400, QStringLiteral("ink3"), m_tip));
    tipLayout->addWidget(m_tipText, 1);
    auto *open = new OBButton(QStringLiteral("Open"), OBButton::Style::text, m_tip);
    open->setPxSize(11.5);
    open->setWeight(600);
    open->setRole(QStringLiteral("accent"));
    const auto keyboard = keyboardSettingsProgram();
    open->setVisible(!keyboard.first.isEmpty());
    connect(open, &QAbstractButton::clicked, this,
            [keyboard] { QProcess::startDetached(keyboard.first, keyboard.second); });
    tipLayout->addWidget(open, 0, Qt::AlignTop);
    layout->addWidget(m_tip);
    layout->addSpacing(18);

    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("inkBox"));
    m_box->setMinimumHeight(64);
    auto *boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(16, 16, 16, 16);
    boxLayout->setSpacing(0);
    m_ink = OB::wrapped(new QLabel(m_box));
    m_ink->setTextFormat(Qt::RichText);
    QFont inkFont = UiFont::pixels(21);
    inkFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.215);
    m_ink->setFont(inkFont);
    boxLayout->addWidget(m_ink);
    m_below = new QLabel(m_box);
    m_below->setTextFormat(Qt::RichText);
    m_below->setContentsMargins(0, 10, 0, 0);
    boxLayout->addWidget(m_below);
    m_box->installEventFilter(this);
    layout->addWidget(m_box);
    layout->addSpacing(14);
    m_skip = new OBButton(QStringLiteral("Skip"), OBButton::Style::text, this);
    m_skip->setPxSize(11.5);
    m_skip->setRole(QStringLiteral("ink3"));
    layout->addWidget(m_skip, 0, Qt::AlignLeft);
    layout->addStretch(1);

    connect(m_skip, &QAbstractButton::clicked, &flow, &OnboardingFlow::skipTryIt);
    DictationSession &controller = flow.dictation();
    connect(&controller, &DictationSession::isRecordingChanged, this, &TryItPage::refresh);
    connect(&controller, &DictationSession::partialTranscriptChanged, this, &TryItPage::refresh);
    connect(&controller, &DictationSession::lastRecognizedTextChanged, this, &TryItPage::refresh);
    connect(&controller, &DictationSession::settingsChanged, this, &TryItPage::refresh);
    connect(&controller.hotkey(), &HotkeyEngine::unavailableReasonChanged, this, &TryItPage::refresh);
    // The first step of a desktop's shortcut tells how the key is worked.
    connect(&PushToTalkKeyNaming::shared(), &PushToTalkKeyNaming::changed, this, &TryItPage::refresh);
    connect(&flow, &OnboardingFlow::revealedWordsChanged, this, &TryItPage::refresh);
    connect(&flow, &OnboardingFlow::helloDoneChanged, this, &TryItPage::refresh);
    refresh();
}

QString TryItPage::heading() const
{
    const QString key = tryItKeyName(m_flow.dictation().settings().hotkey);
    if (keyToggles(m_flow.dictation()))
        return OnboardingPage::heading() + QStringLiteral(" Press %1, talk, and press it again.").arg(key);
    return OnboardingPage::heading() + QStringLiteral(" Hold %1 and talk.").arg(key);
}

void TryItPage::appear()
{
    m_flow.tryItAppear();
    refresh();
}

void TryItPage::disappear()
{
    m_flow.tryItDisappear();
}

void TryItPage::refresh()
{
    DictationSession &controller = m_flow.dictation();
    const Hotkey key = controller.settings().hotkey;
    const OBPalette palette = OBPalette::of(this);
    const bool dark = OBPalette::isDark(this);
    const bool toggles = keyToggles(controller);
    m_instruction->setText((toggles
                                ? QStringLiteral("Press <b>%1</b> once to start and once to stop, and talk in between. "
                                                 "Not sure what to say? Read the grey line.")
                                : QStringLiteral("Hold <b>%1</b> and talk. Not sure what to say? Read the grey line."))
                               .arg(tryItKeyName(key).toHtmlEscaped()));

    // A key this desktop cannot report is said plainly, with where to pick another; on GNOME,
    // where the key is a custom shortcut, what to add and where.
    const QString unavailable = controller.hotkey().unavailableReason();
    QString tip;
    if (customShortcutStillToAdd(controller))
        tip = gnomeCustomShortcutSetup();
    else if (!unavailable.isEmpty())
        tip = unavailable + QStringLiteral(" The tray menu's Hotkey lists the others.");
    else if (key == Hotkey::fn)
        tip = QStringLiteral("Tip: many keyboards keep Fn to themselves. If holding it does nothing, pick Right Ctrl "
                             "under Hotkey in the tray menu.");
    m_tipText->setText(tip);
    m_tip->setVisible(!tip.isEmpty());

    const QColor revealed = dark ? QColor(234, 230, 221) : QColor(38, 34, 27);
    // The line the user reads aloud: grey beside the ink, yet readable on the card (4.5:1).
    const QColor pending = dark ? QColor(148, 140, 125) : QColor(116, 107, 86);
    const QColor fillAccent = dark ? QColor(232, 151, 78) : QColor(180, 102, 31);
    const QString spoken = m_flow.spokenText();
    const InkFillWords display = inkDisplayWords(suggestedSentence(), spoken, m_flow.revealedWords());
    QString html = QStringLiteral("<p style=\"line-height:130%\">");
    for (int i = 0; i < display.words.size(); ++i) {
        if (i > 0)
            html += QLatin1Char(' ');
        html += QStringLiteral("<span style=\"color:%1\">%2</span>")
                    .arg(OB::colorName(i < display.inkCount ? revealed : pending), display.words.at(i).toHtmlEscaped());
    }
    const bool caret = !m_flow.reduceMotion() && !(display.inkCount > 0 && display.inkCount >= display.words.size());
    if (caret)
        html += QStringLiteral("<span style=\"color:%1\">\u258f</span>").arg(OB::colorName(fillAccent));
    html += QStringLiteral("</p>");
    // The words colour in one by one; a label named by hand keeps screen readers out of that.
    setNameOnce(m_ink, display.words.join(QLatin1Char(' ')));
    m_ink->setText(html);

    const bool saidNothing = Text::wordCount(spoken) == 0;
    const QString idleHint = (toggles ? QStringLiteral("Press %1, read the grey line out loud, then press it again.")
                                      : QStringLiteral("Hold %1 and read the grey line out loud."))
                                 .arg(tryItKeyGlyph(key));
    const bool listening = saidNothing && controller.isRecording();
    // Heard wherever the focus is: the line below the words has none.
    if (listening && !m_listening && isVisible())
        AccessibleAnnouncement::announce(this, QStringLiteral("Listening \u2014 go on."),
                                         AccessibleAnnouncement::Urgency::Assertive);
    m_listening = listening;
    if (listening) {
        setNameOnce(m_below, QStringLiteral("Listening \u2014 go on."));
        // The words in the palette's accent, which reads on the light card; the dot in the fill's.
        m_below->setText(QStringLiteral("<span style=\"color:%1; font-size:12px\">\u25cf</span>&nbsp;"
                                        "<b style=\"color:%2; font-size:12px\">Listening \u2014 go on.</b>")
                             .arg(OB::colorName(fillAccent), OB::colorName(dark ? fillAccent : palette.accent)));
        m_below->show();
    } else if (saidNothing) {
        setNameOnce(m_below, idleHint);
        m_below->setText(QStringLiteral("<b style=\"color:%1; font-size:12.5px\">%2</b>")
                             .arg(OB::colorName(palette.accent), idleHint.toHtmlEscaped()));
        m_below->show();
    } else {
        m_below->hide();
    }
    setNameOnce(m_box, !saidNothing ? spoken : (controller.isRecording() ? suggestedSentence() : idleHint));
    // Once the first words are in, the step goes on by itself and "Skip" has no more to do; yet a
    // button hidden under the keyboard focus hands it on to the footer's "Back", unasked. The one
    // the user is on stays until the step goes on (pressed, it goes on at once).
    m_skip->setVisible(!m_flow.helloDone() || window()->focusWidget() == m_skip);
    m_box->update();
    OB::applyRoles(this);
}

// The ink box's card, with an accent border while recording.
bool TryItPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_box && event->type() == QEvent::Paint) {
        const OBPalette palette = OBPalette::of(this);
        const bool dark = OBPalette::isDark(this);
        QPainter painter(m_box);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = m_box->rect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.card);
        painter.drawRoundedRect(r, 12, 12);
        if (m_flow.dictation().isRecording()) {
            QColor ring = dark ? QColor(232, 151, 78) : QColor(180, 102, 31);
            ring.setAlphaF(0.55f);
            painter.setPen(QPen(ring, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 11.25, 11.25);
        } else {
            painter.setPen(QPen(palette.hairline, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
        }
        return true;
    }
    return OnboardingPage::eventFilter(watched, event);
}
