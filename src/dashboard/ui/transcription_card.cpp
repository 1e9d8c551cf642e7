/*
 * Lets the user pick the speech engine and the dictation language, and shows how the engine's
 * preparation is going. An engine pick goes to ModelPreparationStatus::begin and a language pick
 * straight into the settings; the card keeps no copy of either. Changes of settings, preparation
 * or theme all lead to refresh, which reads everything anew, updates the rows and ends in
 * announceOutcome for screen readers. One event can therefore cause several refreshes, and the
 * members kept for the announcements stop an outcome from being told twice.
 */
#include "core/ui/accessible_announcement.h"
#include "core/ui/accessible_controls.h"
#include "core/ui/accessible_progress.h"
#include "core/ui/choice_menu.h"
#include "core/ui/ui_font.h"
#include "dashboard/settings/settings_choices.h"
#include "dashboard/settings/settings_write.h"
#include "dashboard/ui/settings_cards.h"
#include "settings/settings_source.h"
#include "speech/model_preparation_status.h"
#include "speech/speech_model_problem.h"
#include "speech/speech_model_selection.h"
#include "speech/speech_model_source.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Brings the box to the given options and selection. Entries whose ids and labels already match
// are left alone, so repeated refreshes during a download do not clear a list the user may have
// open. A list of the same length with one changed label counts as different and is refilled.
void fill(QComboBox *box, const QList<SettingsChoices::Choice> &options, const QString &selected)
{
    bool same = box->count() == options.size();
    for (int i = 0; same && i < options.size(); ++i)
        same = box->itemData(i).toString() == options[i].id && box->itemText(i) == options[i].label;
    if (!same) {
        const QSignalBlocker block(box);
        box->clear();
        for (const auto &option : options)
            box->addItem(option.label, option.id);
    }
    AccessibleControls::showEntry(box, box->findData(selected));
}

} // namespace

TranscriptionCard::TranscriptionCard(SettingsSource &settings, ModelPreparationStatus &preparation,
                                     SpeechModelSelection &selection, const SpeechModelSource &models,
                                     SettingsTheme &theme, QWidget *parent)
    : SectionCard(QStringLiteral("TRANSCRIPTION — ON THIS COMPUTER"), theme, parent)
    , m_settings(settings)
    , m_preparation(preparation)
    , m_selection(selection)
    , m_models(models)
    , m_theme(theme)
{
    m_model = new ChoiceMenu(this);
    m_model->setFixedWidth(290);
    m_model->setAccessibleName(QStringLiteral("Speech engine"));
    connect(m_model, &QComboBox::activated, this, [this](int index) {
        const QString id = m_model->itemData(index).toString();
        // Preparation starts with the picked engine, but refresh then shows what the settings say:
        // if the stored engine has not changed yet, the picker goes back to it.
        m_preparation.begin(id, m_selection);
        refresh();
    });
    content()->addWidget(SettingsRows::labeledRow(QStringLiteral("Speech engine"), m_model, theme, this));

    m_betaRow = SettingsRows::labeledRow(
        QStringLiteral("Beta · Apple Silicon only · separate download; English, French, German, Spanish, Italian, "
                       "Dutch, Polish"),
        nullptr, theme, this);
    content()->addWidget(m_betaRow);

    auto *statusLine = new QWidget(this);
    auto *statusLayout = new QHBoxLayout(statusLine);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(8);
    m_status = new QLabel(statusLine);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(UiFont::pixels(13));
    AccessibleProgress::attach(m_status, QStringLiteral("Model status"));
    m_retry
        = SettingsRows::plainButton(QStringLiteral("Try again"), SettingsTheme::Role::accent, 13, theme, statusLine);
    connect(m_retry, &QAbstractButton::clicked, this, [this] {
        // The engine stored in the settings, which need not be the one whose preparation failed.
        m_preparation.begin(m_settings.settings().whisperModel, m_selection);
    });
    statusLayout->addWidget(m_status);
    statusLayout->addWidget(m_retry);
    statusLine->setProperty("keepFont", true);
    m_statusRow = SettingsRows::labeledRow(QStringLiteral("Model status"), statusLine, theme, this);
    content()->addWidget(m_statusRow);

    // The whole width of the card: the plain failure, the file and the folder read as lines,
    // not as a narrow column beside a label.
    m_detailsRow = new QWidget(this);
    auto *detailsLayout = new QVBoxLayout(m_detailsRow);
    detailsLayout->setContentsMargins(16, 0, 16, 11);
    m_details = new QLabel(m_detailsRow);
    m_details->setAccessibleName(QStringLiteral("Details"));
    m_details->setTextFormat(Qt::PlainText);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_details->setWordWrap(true);
    m_details->setFont(UiFont::pixels(13));
    theme.bind(m_details, SettingsTheme::Role::secondaryInk);
    detailsLayout->addWidget(m_details);
    content()->addWidget(m_detailsRow);

    m_language = new ChoiceMenu(this);
    m_language->setFixedWidth(170);
    m_language->setAccessibleName(QStringLiteral("Language"));
    m_language->setMaxVisibleItems(20);
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        const QString code = m_language->itemData(index).toString();
        SettingsWrite::apply(m_settings, [code](Settings &s) { s.language = code; });
        refresh();
    });
    content()->addWidget(SettingsRows::labeledRow(QStringLiteral("Language"), m_language, theme, this));

    connect(&settings, &SettingsSource::settingsChanged, this, &TranscriptionCard::refresh);
    connect(&preparation, &ModelPreparationStatus::messageChanged, this, &TranscriptionCard::refresh);
    connect(&preparation, &ModelPreparationStatus::errorDetailChanged, this, &TranscriptionCard::refresh);
    connect(&preparation, &ModelPreparationStatus::canRetryChanged, this, &TranscriptionCard::refresh);
    theme.follow(this, [this] {
        for (QComboBox *box : {m_model, m_language})
            box->setPalette(m_theme.controlPalette(box->palette()));
        refresh();
    });
    refresh();
}

void TranscriptionCard::refresh()
{
    const Settings &s = m_settings.settings();
    const ModelPreparationStatus &status = m_preparation;
    fill(m_model, SettingsChoices::speechModelOptions(s.whisperModel), s.whisperModel);
    // The languages on offer depend on the engine, so a change of engine can refill this list too.
    fill(m_language, SettingsChoices::languageOptions(s.whisperModel, s.language), s.language);
    m_betaRow->setVisible(s.whisperModel == SettingsChoices::sibiloModelId());
    m_statusRow->setVisible(status.hasMessage());
    m_detailsRow->setVisible(status.hasMessage() && status.hasErrorDetail());
    m_status->setText(status.message());
    // The label's present palette is the base and only its text colour is replaced, here as well
    // after a theme change.
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText,
                     status.hasErrorDetail() ? m_theme.color(SettingsTheme::Role::destructive)
                                             : m_theme.color(SettingsTheme::Role::secondaryInk));
    m_status->setPalette(palette);
    m_retry->setVisible(status.canRetry());
    m_details->setText(composeDetails());
    AccessibleProgress::setValue(m_status, status.downloadPercent());
    announceOutcome();
}

void TranscriptionCard::announceOutcome()
{
    // The progress is told as the status line's value; a failure, and the model becoming ready
    // after a download, are announced once each.
    const ModelPreparationStatus &status = m_preparation;
    const QString outcome = status.hasErrorDetail() ? status.message() + QStringLiteral(". ") + status.errorDetail()
        : status.message() == ModelPreparationStatus::readyText() ? status.message()
                                                                  : QString();
    // Preparing means that a message is shown which is neither a failure nor readiness. Traced
    // through a download: a progress message sets m_sawPreparation, the ready text then differs
    // from the empty m_announcedOutcome and is announced politely, and the next refresh finds the
    // same outcome and stays silent. A ready text with no progress before it is not announced.
    const bool preparing = status.hasMessage() && outcome.isEmpty();
    // What the card shows when it is made was no news.
    if (m_announcing && !outcome.isEmpty() && outcome != m_announcedOutcome
        && (m_sawPreparation || status.hasErrorDetail()))
        AccessibleAnnouncement::announce(m_status, outcome,
                                         status.hasErrorDetail() ? AccessibleAnnouncement::Urgency::Assertive
                                                                 : AccessibleAnnouncement::Urgency::Polite);
    // An empty outcome is stored too, so a retry that fails in the same way is announced again
    // once a progress message has come between.
    m_announcedOutcome = outcome;
    m_sawPreparation = preparing;
    m_announcing = true;
}

// Returns the bare error detail unless the failure concerns the model's file. For that case it
// builds lines: the plain failure, how to supply the file by hand if its path is known, and the
// detail last.
QString TranscriptionCard::composeDetails() const
{
    const ModelPreparationStatus &status = m_preparation;
    const std::exception_ptr failure = status.failure();
    // The engine being prepared, when there is one, since the failure belongs to it and not
    // necessarily to the engine in the settings.
    const QString model = status.target().value_or(m_settings.settings().whisperModel);
    if (!failure || !SpeechModelProblem::isFileFailure(failure))
        return status.errorDetail();
    // The id stands in when no option matches. Otherwise the label is cut at its first spaced
    // dash: "Name — note" gives "Name", and a label without the dash stays whole.
    QString engine = model;
    for (const auto &choice : SettingsChoices::speechModelOptions(model)) {
        if (choice.id == model)
            engine = choice.label.section(QStringLiteral(" \u2014 "), 0, 0);
    }
    QStringList lines{SpeechModelProblem::plainFailure(engine, failure)};
    const SpeechModelSource &models = m_models;
    const QString path = models.filePath(model);
    if (!path.isEmpty()) {
        const qint64 size = models.expectedSize(model);
        // Both values go into one arg call, so a "%2" inside the file name is not taken for a
        // place to fill. A size of 1000 adds "(exactly 1000 bytes)"; 0 or less adds nothing.
        lines << QStringLiteral("Have the file? Put %1%2 in this folder, then choose Try again:")
                     .arg(QFileInfo(path).fileName(),
                          size > 0 ? QStringLiteral(" (exactly %1 bytes)").arg(size) : QString())
              << QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    }
    lines << QStringLiteral("What happened: ") + status.errorDetail();
    return lines.join(QLatin1Char('\n'));
}
