#include "onboarding/ui/speech_engine_page.h"

#include "core/ui/accessible_announcement.h"
#include "core/ui/accessible_controls.h"
#include "core/ui/accessible_progress.h"
#include "core/ui/color_values.h"
#include "core/ui/hairline.h"
#include "core/ui/palette.h"
#include "core/ui/radio_group_keys.h"
#include "core/ui/ui_font.h"
#include "onboarding/know_me_download_step.h"
#include "onboarding/onboarding_flow.h"
#include "onboarding/speech_engine_options.h"
#include "onboarding/ui/engine_row.h"
#include "onboarding/ui/know_me_text_field.h"
#include "onboarding/ui/ob_palette.h"
#include "onboarding/ui/ob_widgets.h"
#include "platform/file_manager.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The hint on placing the model file by hand, as it is read out.
QString placeHintSpoken(const KnowMeDownloadStep &step)
{
    return QStringLiteral("Have the file? Put %1%2 in this folder and it is picked up at once: %3")
        .arg(step.modelFileName(),
             step.modelFileSize() > 0 ? QStringLiteral(" (exactly %1 bytes)").arg(step.modelFileSize()) : QString(),
             QDir::toNativeSeparators(step.modelFolder()));
}

} // namespace

SpeechEnginePage::SpeechEnginePage(OnboardingFlow &flow, std::shared_ptr<FileManager> fileManager, QWidget *parent)
    : OnboardingPage(flow, parent)
    , m_fileManager(std::move(fileManager))
{
    // The title stays put; only the cards below it scroll.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_title = m_heading = OB::titleLabel(QString(), this);
    outer->addWidget(m_title);
    outer->addSpacing(6);
    m_subtitle = OB::wrapped(OB::label(QString(), 13, 400, QStringLiteral("ink2"), this));
    outer->addWidget(m_subtitle);
    outer->addSpacing(16);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The rows and buttons take the keyboard focus, and the cards scroll to them.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget(m_scroll);
    body->setAutoFillBackground(false);
    m_scroll->setWidget(body);
    outer->addWidget(m_scroll, 1);
    auto *layout = new QVBoxLayout(body);
    // Room for the scroll bar, so it never covers the cards' right edge.
    layout->setContentsMargins(0, 0, 12, 8);
    layout->setSpacing(0);

    KnowMeDownloadStep &step = flow.engineStep();
    m_engineCard = new OBCard(this);
    // One choice of several, with a radio group's keys: Tab enters at the chosen engine.
    auto *engines = new QButtonGroup(this);
    engines->setExclusive(true);
    auto *engineLayout = new QVBoxLayout(m_engineCard);
    engineLayout->setContentsMargins(0, 0, 0, 0);
    engineLayout->setSpacing(0);
    for (const EngineOption &option : engineOptions()) {
        if (!m_engineRows.isEmpty())
            engineLayout->addWidget(Hairline::faint(0, m_engineCard));
        auto *row = new EngineRow(
            option, option.id == step.recommended(), [&step, id = option.id] { return step.selected() == id; },
            m_engineCard);
        row->setObjectName(option.id);
        connect(row, &QAbstractButton::clicked, this, [&step, id = option.id] { step.choose(id); });
        engineLayout->addWidget(row);
        engines->addButton(row);
        m_engineRows << row;
    }
    RadioGroupKeys::install(engines);
    layout->addWidget(m_engineCard);
    layout->addSpacing(14);

    m_statusCard = new OBCard(this);
    m_statusCard->setFillRole(QStringLiteral("inkTint"));
    auto *statusLayout = new QVBoxLayout(m_statusCard);
    statusLayout->setContentsMargins(17, 14, 17, 14);
    statusLayout->setSpacing(0);
    // The figures and the bar; a stopped download's details take their room when unfolded.
    m_progress = new QWidget(m_statusCard);
    auto *progressLayout = new QVBoxLayout(m_progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(OB::label(QStringLiteral("Speech engine"), 12.5, 600, QStringLiteral("neutral"), m_progress));
    header->addStretch(1);
    m_figures = new QLabel(m_progress);
    m_figures->setTextFormat(Qt::RichText);
    m_figures->setFont(UiFont::pixels(11.5));
    header->addWidget(m_figures);
    progressLayout->addLayout(header);
    progressLayout->addSpacing(11);
    m_bar = new OBProgressBar(m_progress);
    m_bar->setAccessibleName(QStringLiteral("Speech engine download"));
    progressLayout->addWidget(m_bar);
    progressLayout->addSpacing(9);
    statusLayout->addWidget(m_progress);
    m_failureLine = OB::wrapped(OB::label(QString(), 12.5, 400, QStringLiteral("failure"), m_statusCard));
    statusLayout->addWidget(m_failureLine);
    m_placeHint = OB::wrapped(OB::label(QString(), 12, 400, QStringLiteral("ink2"), m_statusCard));
    m_placeHint->setTextFormat(Qt::RichText);
    // The only way forward offline: reachable with Tab and read out whole, the file name and folder
    // selectable with the keyboard too.
    m_placeHint->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_placeHint->setFocusPolicy(Qt::StrongFocus);
    m_placeHint->setContentsMargins(0, 6, 0, 0);
    statusLayout->addWidget(m_placeHint);
    m_failureButtons = new QWidget(m_statusCard);
    auto *buttons = new QHBoxLayout(m_failureButtons);
    buttons->setContentsMargins(0, 9, 0, 0);
    buttons->setSpacing(14);
    m_retry = new OBButton(QStringLiteral("Try again"), OBButton::Style::capsule, m_failureButtons);
    m_retry->setPxSize(12);
    m_retry->setPadding(14, 6);
    buttons->addWidget(m_retry);
    m_detailButton = new OBButton(QStringLiteral("Details"), OBButton::Style::text, m_failureButtons);
    m_detailButton->setPxSize(11.5);
    m_detailButton->setRole(QStringLiteral("ink3"));
    buttons->addWidget(m_detailButton);
    m_openFolder = new OBButton(QStringLiteral("Open Folder"), OBButton::Style::text, m_failureButtons);
    m_openFolder->setPxSize(11.5);
    m_openFolder->setWeight(600);
    m_openFolder->setRole(QStringLiteral("accent"));
    buttons->addWidget(m_openFolder);
    buttons->addStretch(1);
    statusLayout->addWidget(m_failureButtons);
    m_detail = OB::wrapped(OB::label(QString(), 10.5, 400, QStringLiteral("ink3"), m_statusCard));
    m_detail->setFont(UiFont::pixels(10.5, QFont::Normal, true));
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detail->setContentsMargins(0, 6, 0, 0);
    statusLayout->addWidget(m_detail);
    m_note = OB::label(QString(), 11, 400, QStringLiteral("ink3"), m_statusCard);
    statusLayout->addWidget(m_note);
    layout->addWidget(m_statusCard);
    // The status follows the list it reports on, so the chosen engine and its progress are seen
    // together; the name comes after them.
    m_statusGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->addSpacerItem(m_statusGap);

    auto *nameCard = new OBCard(this);
    auto *nameLayout = new QVBoxLayout(nameCard);
    nameLayout->setContentsMargins(18, 18, 18, 18);
    nameLayout->setSpacing(16);
    m_name = new KnowMeTextField(QStringLiteral("What should I call you?"), QStringLiteral("Maren Holt"), nameCard);
    connect(m_name, &KnowMeTextField::textEdited, this, [&step](const QString &text) { step.setName(text); });
    nameLayout->addWidget(m_name);
    layout->addWidget(nameCard);

    layout->addStretch(1);

    connect(m_retry, &QAbstractButton::clicked, this, [&step] { step.retry(); });
    connect(m_detailButton, &QAbstractButton::clicked, this, [&step] { step.toggleDetail(); });
    connect(m_openFolder, &QAbstractButton::clicked, this, [this, &step] {
        const QString folder = step.modelFolder();
        if (folder.isEmpty() || !m_fileManager)
            return;
        QDir().mkpath(folder);
        m_fileManager->openFolder(folder);
    });
    connect(&step, &KnowMeDownloadStep::changed, this, &SpeechEnginePage::refresh);
    connect(&flow, &OnboardingFlow::downloadDoneChanged, this, &SpeechEnginePage::refresh);
    // Ready: the engine the user got is shown with its status, unless they are typing their name.
    connect(&flow, &OnboardingFlow::downloadDoneChanged, this, [this] {
        if (m_flow.downloadDone() && m_statusCard->isVisible() && !m_name->isAncestorOf(QApplication::focusWidget()))
            QTimer::singleShot(0, this, &SpeechEnginePage::keepChoiceInView);
    });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &SpeechEnginePage::revealStatusCard);
    // The keyboard focus entering the cards from outside them (Tab from the footer, a step change)
    // brings its control into view; inside them the scroll area follows Tab itself.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!now || !isVisible() || !m_scroll->widget()->isAncestorOf(now))
            return;
        QWidget *shown = m_name->isAncestorOf(now) ? m_name : now;
        m_scroll->ensureWidgetVisible(shown, 0, 0);
    });
    refresh();
}

void SpeechEnginePage::appear()
{
    // The step opens on its list.
    m_scroll->verticalScrollBar()->setValue(0);
    m_flow.engineStep().setShown(true);
    m_flow.engineStep().hydrate();
    m_name->setText(m_flow.engineStep().name());
    refresh();
}

QWidget *SpeechEnginePage::firstControl() const
{
    // A group of radio buttons is entered at its chosen one.
    for (QAbstractButton *row : m_engineRows) {
        if (row->isChecked() && row->isVisibleTo(this))
            return row;
    }
    return OnboardingPage::firstControl();
}

void SpeechEnginePage::disappear()
{
    m_flow.engineStep().setShown(false);
    m_flow.engineStep().saveName();
}

void SpeechEnginePage::refresh()
{
    const KnowMeDownloadStep &step = m_flow.engineStep();
    const DownloadMeter &meter = step.meter();
    const OBPalette palette = OBPalette::of(this);
    const bool skip = step.skipProgress();
    m_title->setText(skip ? QStringLiteral("Who am I typing for?") : QStringLiteral("Pick your speech engine."));
    m_subtitle->setText(skip ? QStringLiteral("One answer, and your name comes out spelled right the first time.")
                             : QStringLiteral("Whisper models run offline on this computer."));
    m_engineCard->setVisible(!skip);
    const bool showStatus = step.selected().has_value() && !skip;
    // The card sits below the fold of the scroll area: bring it into view when it appears, and
    // again when a failure or its details unfold in it.
    const bool scroll = (showStatus && m_statusCard->isHidden()) || (step.failed() && m_failureButtons->isHidden())
        || (step.showDetail() && m_detail->isHidden());
    if (scroll) {
        // The rows just shown resize the card, the card the scrolled body, and the body the
        // scroll range, each a layout pass later: follow the range until it has settled, so the
        // whole card, "Try again" included, ends up in view.
        m_revealStatus = true;
        QTimer::singleShot(0, this, &SpeechEnginePage::revealStatusCard);
        QTimer::singleShot(400, this, [this] { m_revealStatus = false; });
    }
    m_statusCard->setVisible(showStatus);
    if (m_statusGap->sizeHint().height() != (showStatus ? 14 : 0)) {
        m_statusGap->changeSize(0, showStatus ? 14 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        m_statusGap->invalidate();
        m_scroll->widget()->layout()->invalidate();
    }
    if (m_name->text() != step.name())
        m_name->setText(step.name());
    QColor nameFill = palette.ink;
    nameFill.setAlphaF(0.06f);
    m_name->setColors(palette.ink, palette.ink2, nameFill, palette.accent);

    if (step.failed()) {
        // The alert's hue, darker on the light card and lighter on the dark one, so it reads (4.5:1).
        const QColor stopped = OBPalette::isDark(this) ? QColor(228, 103, 82) : QColor(202, 56, 32);
        m_figures->setText(QStringLiteral("<span style=\"color:%1\">stopped</span>").arg(OB::colorName(stopped)));
    } else {
        QString figures = QStringLiteral("<span style=\"color:%1\">%2</span>")
                              .arg(OB::colorName(palette.ink2), meter.sizeText().toHtmlEscaped());
        if (!meter.rateText().isEmpty())
            figures += QStringLiteral(" <span style=\"color:%1\">\u00b7</span> <span style=\"color:%2\">%3</span>")
                           .arg(OB::colorName(palette.ink3), OB::colorName(palette.ink2), meter.rateText());
        if (!meter.etaText().isEmpty())
            figures += QStringLiteral(" <span style=\"color:%1\">\u00b7</span> <b style=\"color:%2\">%3</b>")
                           .arg(OB::colorName(palette.ink3), OB::colorName(palette.accent), meter.etaText());
        m_figures->setText(figures);
    }
    // The figures change with every report; screen readers are told them as the bar's value is,
    // a couple of times a second at most (a label named by hand is not renamed by its text).
    const QString figuresSaid = step.failed() ? QStringLiteral("stopped") : meter.sizeText();
    if (m_figures->accessibleName().isEmpty() || !m_figuresSaid.isValid()
        || m_figuresSaid.elapsed() >= AccessibleProgress::toldEveryMs || step.failed() || m_flow.downloadDone()) {
        const QString name = figuresSaid.isEmpty() ? QStringLiteral("No figures yet") : figuresSaid;
        if (m_figures->accessibleName() != name)
            m_figures->setAccessibleName(name);
        m_figuresSaid.start();
    }
    announceOutcome();
    if (!step.failed())
        m_bar->setFraction(meter.displayFraction());
    m_bar->setFailed(step.failed());
    m_failureLine->setVisible(step.failed());
    m_failureLine->setText(step.failureSummary());
    const QString folder = step.modelFolder();
    const bool placeable = step.failed() && !folder.isEmpty();
    m_placeHint->setVisible(placeable);
    if (placeable) {
        m_placeHint->setText(
            QStringLiteral("Have the file? Put <b>%1</b>%3 in this folder and it is picked up at once:<br>"
                           "<span style=\"font-family:monospace\">%2</span>")
                .arg(step.modelFileName().toHtmlEscaped(), QDir::toNativeSeparators(folder).toHtmlEscaped(),
                     step.modelFileSize() > 0 ? QStringLiteral(" (exactly %1 bytes)").arg(step.modelFileSize())
                                              : QString()));
        const QString spoken = placeHintSpoken(step);
        if (m_placeHint->accessibleName() != spoken)
            m_placeHint->setAccessibleName(spoken);
    }
    // Asked once, and only when a failure needs it: the answer may take a process start.
    if (placeable && !m_canOpenFolders)
        m_canOpenFolders = m_fileManager && m_fileManager->canOpenFolders();
    m_openFolder->setVisible(placeable && m_canOpenFolders.value_or(false));
    m_failureButtons->setVisible(step.failed());
    m_detailButton->setVisible(step.failureDetail().has_value());
    m_detailButton->setText(step.showDetail() ? QStringLiteral("Hide details") : QStringLiteral("Details"));
    // Set only on a change: each setting is told to a screen reader, and refresh runs on every
    // tick of the download.
    if (m_detailButton->accessibleName() != m_detailButton->text())
        m_detailButton->setAccessibleName(m_detailButton->text());
    AccessibleControls::setExpanded(m_detailButton, step.showDetail());
    m_detailButton->updateGeometry();
    const bool detailShown = step.failed() && step.showDetail() && step.failureDetail();
    // In the window's fixed height the chosen engine, the failure, where the file goes, "Try
    // again" and the details do not all fit below the list with the stopped bar above them: the
    // bar, which says nothing the failure line does not, gives the details its room.
    m_progress->setVisible(!detailShown);
    m_detail->setVisible(detailShown);
    m_detail->setText(step.failureDetail().value_or(QString()));
    m_note->setVisible(!step.failed());
    m_note->setContentsMargins(0, 0, 0, 0);
    if (step.debouncing())
        m_note->setText(QStringLiteral("Starting in a moment \u2014 switch engines freely."));
    else if (meter.optimizing())
        m_note->setText(QStringLiteral("Downloaded \u2014 now optimizing for this computer. First run only."));
    else
        m_note->setText(QStringLiteral("Downloaded once. After this, everything runs offline on this computer."));
    QAbstractButton *focusedRow = nullptr;
    bool anyChecked = false;
    for (QAbstractButton *row : std::as_const(m_engineRows)) {
        if (row->hasFocus())
            focusedRow = row;
        anyChecked = anyChecked || row->isChecked();
        static_cast<EngineRow *>(row)->syncChecked();
        row->update();
    }
    // The step may open before the engine in use is known, its focus then on the list's first
    // row; once an engine is chosen, a focus nobody has moved since goes to it, where a radio
    // group is entered.
    if (focusedRow && !anyChecked && !focusedRow->isChecked()) {
        for (QAbstractButton *row : std::as_const(m_engineRows)) {
            if (row->isChecked() && row->isVisibleTo(this)) {
                row->setFocus(static_cast<EngineRow *>(focusedRow)->showsKeyboardFocus() ? Qt::TabFocusReason
                                                                                         : Qt::OtherFocusReason);
                break;
            }
        }
    }
    styleScrollBar(palette);
    OB::applyRoles(this);
}

void SpeechEnginePage::announceOutcome()
{
    // A failure and the engine being ready are said once each, wherever the focus is.
    const KnowMeDownloadStep &step = m_flow.engineStep();
    if (step.failed() && !m_failureSaid && isVisible()) {
        const QString place = step.modelFolder().isEmpty() ? QString() : QStringLiteral(" ") + placeHintSpoken(step);
        AccessibleAnnouncement::announce(this, step.failureSummary() + place,
                                         AccessibleAnnouncement::Urgency::Assertive);
    }
    m_failureSaid = step.failed();
    const bool ready = m_flow.downloadDone() && step.selected().has_value() && !step.skipProgress();
    if (ready && !m_readySaid && isVisible()) {
        const auto &options = engineOptions();
        const auto chosen = std::find_if(options.cbegin(), options.cend(),
                                         [&step](const EngineOption &option) { return option.id == *step.selected(); });
        AccessibleAnnouncement::announce(this,
                                         chosen == options.cend()
                                             ? QStringLiteral("Speech engine ready.")
                                             : QStringLiteral("Speech engine ready: %1.").arg(chosen->name));
    }
    m_readySaid = ready;
}

void SpeechEnginePage::revealStatusCard()
{
    if (m_revealStatus && m_statusCard->isVisible())
        keepChoiceInView();
}

void SpeechEnginePage::keepChoiceInView()
{
    QWidget *body = m_scroll->widget();
    const QRect status(m_statusCard->mapTo(body, QPoint(0, 0)), m_statusCard->size());
    // Room for the chosen row's focus ring.
    constexpr int ring = 4;
    int top = status.top();
    for (QAbstractButton *row : std::as_const(m_engineRows)) {
        if (row->isChecked() && row->isVisibleTo(body))
            top = std::min(top, row->mapTo(body, QPoint(0, 0)).y() - ring);
    }
    top = std::max(top, 0);
    const int bottom = status.bottom() + 1;
    // What must be read with the chosen row: the failure, where the file goes and "Try again";
    // details the user unfolded come after them, as far as the row above allows.
    int needed = bottom;
    if (m_failureButtons->isVisibleTo(body))
        needed = m_failureButtons->mapTo(body, QPoint(0, m_failureButtons->height())).y();
    const int view = m_scroll->viewport()->height();
    QScrollBar *bar = m_scroll->verticalScrollBar();
    int value;
    if (bottom - top <= view)
        value = std::clamp(bar->value(), bottom - view, top); // the row and the whole card
    else if (needed - top <= view)
        value = top; // the row on top, the card as far as it goes
    else
        value = std::min(status.top(), needed - view); // no room for both: the card's way forward
    if (m_detail->isVisibleTo(body)) {
        const int detailBottom = m_detail->mapTo(body, QPoint(0, m_detail->height())).y();
        value = std::max(value, std::min(detailBottom - view, top));
    }
    bar->setValue(value);
}

void SpeechEnginePage::styleScrollBar(const OBPalette &palette)
{
    QColor handle = palette.ink;
    handle.setAlphaF(0.28f);
    QColor hover = palette.ink;
    hover.setAlphaF(0.45f);
    const QString sheet
        = QStringLiteral(
              "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0 2px 0; border: none; }"
              "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 28px; margin: 0 1px; }"
              "QScrollBar::handle:vertical:hover { background: %2; }"
              "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: "
              "none; }"
              "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
              .arg(styleSheetColor(handle), styleSheetColor(hover));
    if (m_scroll->verticalScrollBar()->styleSheet() != sheet)
        m_scroll->verticalScrollBar()->setStyleSheet(sheet);
}
