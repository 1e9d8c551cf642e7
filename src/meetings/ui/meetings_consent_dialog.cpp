/*
 * Builds a window-modal dialog that asks for agreement before a recording, and turns its controls
 * into calls on the shared view state. The click handlers only tell the state what was chosen;
 * they do not close the dialog. In the other direction, refresh() copies the state into the
 * checkbox and the start button. The constructor does not call it, so it has to run before the
 * controls can be relied on to match the state.
 */
#include "meetings/ui/meetings_consent_dialog.h"

#include "core/ui/window_keys.h"
#include "meetings/meeting_recording_control.h"
#include "meetings/meetings_view_state.h"
#include "meetings/ui/meetings_look.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace MeetingsStyle;

MeetingsConsentDialog::MeetingsConsentDialog(MeetingsViewState &state, QWidget *parent)
    : QDialog(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("recordingConsent"));
    setWindowTitle(QStringLiteral("Before recording"));
    setWindowModality(Qt::WindowModal);
    // The same 450 goes into totalHeightForWidth() below, so change both together; the 24 px side
    // margins leave 402 px for the wrapped text.
    setFixedWidth(450);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(plainLabel(QStringLiteral("Before recording"), this, 17, QString(), QFont::Bold));
    QLabel *body = plainLabel(
        QStringLiteral("Make sure everyone agrees before recording. The microphone captures sound in your room and "
                       "from speakers, but not remote participants heard only through headphones. Audio, transcripts, "
                       "and notes stay on this computer."),
        this, 13);
    body->setWordWrap(true);
    layout->addWidget(body);
    m_skip = new QCheckBox(QStringLiteral("Do not show again"), this);
    m_skip->setObjectName(QStringLiteral("doNotShowAgain"));
    ringOnFocus(m_skip, 4);
    layout->addWidget(m_skip);
    auto *row = new QHBoxLayout();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelConsent"));
    m_cancel->setAutoDefault(false);
    m_start = new QPushButton(QStringLiteral("Everyone agrees \u2014 Start recording"), this);
    m_start->setObjectName(QStringLiteral("startRecording"));
    m_start->setProperty("role", QStringLiteral("prominent"));
    m_start->setDefault(true);
    ringOnFocus(m_cancel);
    ringOnFocus(m_start);
    row->addWidget(m_cancel);
    row->addStretch(1);
    row->addWidget(m_start);
    layout->addLayout(row);
    // Its width is fixed, so the height its wrapped text needs is known: never shorter than that.
    setMinimumHeight(layout->totalHeightForWidth(450));

    // The choice is passed on at the click, not when recording starts, so cancelling afterwards
    // does not take it back here.
    connect(m_skip, &QCheckBox::toggled, this, [this](bool on) { m_state.recording().setSkipFutureConsent(on); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_state.cancelConsent(); });
    connect(m_start, &QPushButton::clicked, this, [this] { m_state.confirmStartRecording(); });
    // Escape, Ctrl+W or the window's close button cancel too.
    WindowKeys::closeOnCtrlW(this);
    // The check keeps a reject that comes after the state has dropped the consent request from
    // cancelling it a second time.
    connect(this, &QDialog::rejected, this, [this] {
        if (m_state.showConsent())
            m_state.cancelConsent();
    });
}

void MeetingsConsentDialog::refresh()
{
    if (m_skip->isChecked() != m_state.skipFutureConsent()) {
        // Without the blocker, setChecked() would emit toggled and write the value just read from
        // the state back into it.
        const QSignalBlocker blocker(m_skip);
        m_skip->setChecked(m_state.skipFutureConsent());
    }
    m_start->setEnabled(!m_state.isMeetingActionBlocked());
}
