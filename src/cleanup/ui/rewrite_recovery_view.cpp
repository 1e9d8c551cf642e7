/*
 * Builds the panel for one failed cleanup and keeps its check button and busy note in step with
 * the checking flag, the can-check flag and the key field's text. The constructor creates only the
 * widgets that the issue's backend and reason call for, so the key, model and credit-note pointers
 * can stay null. A change to the flags or the key text ends in refresh(), which alone decides
 * whether a check may start. A click then runs check(), which hands the typed texts to the host's
 * callback; the view neither stores nor sends them.
 */
#include "cleanup/ui/rewrite_recovery_view.h"

#include "core/ui/ui_font.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QLabel *wrappingLabel(const QString &text, const QFont &font, bool secondary, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(font);
    // Without this QLabel guesses the format, and a message containing markup-like text would be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// The backends without a key are excluded by name, so one added to the enum later gets the key
// field unless it is listed here.
bool RewriteRecoveryView::takesKey(Backend backend)
{
    return backend != Backend::ollama && backend != Backend::onDevice && backend != Backend::none;
}

// For these reasons refresh() keeps the check button off until a key is typed. For other reasons
// the field may stay empty and check() passes no key.
bool RewriteRecoveryView::requiresNewKey(RewriteFailure reason)
{
    return reason == RewriteFailure::missingKey || reason == RewriteFailure::invalidKey
        || reason == RewriteFailure::storageUnavailable;
}

RewriteRecoveryView::RewriteRecoveryView(const RewriteRecoveryIssue &issue, const QString &modelDraft,
                                         CheckAction onCheck, DismissAction onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_issue(issue)
    , m_onCheck(std::move(onCheck))
    , m_onDismiss(std::move(onDismiss))
    , m_modelDraft(modelDraft)
{
    setFixedWidth(520);
    setAccessibleName(issue.title());

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    stack->setSizeConstraint(QLayout::SetMinAndMaxSize);

    // Header: symbol and title.
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *symbol = new QLabel(this);
    // The theme's icon is preferred; the style's standard icon stands in when the theme has none
    // of that name.
    const QIcon icon = issue.paused
        ? QIcon::fromTheme(QStringLiteral("dialog-warning"), style()->standardIcon(QStyle::SP_MessageBoxWarning))
        : QIcon::fromTheme(QStringLiteral("dialog-information"),
                           style()->standardIcon(QStyle::SP_MessageBoxInformation));
    symbol->setPixmap(icon.pixmap(22, 22));
    // symbolName() serves only as an identifier here; the picture is the icon chosen above.
    symbol->setObjectName(symbolName());
    m_title = new QLabel(issue.title(), this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(UiFont::pixels(17, QFont::DemiBold));
    m_title->setWordWrap(true);
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    header->addWidget(m_title, 1);
    stack->addLayout(header);

    m_detail = wrappingLabel(issue.detail(), UiFont::pixels(13), false, this);
    stack->addWidget(m_detail);
    m_note = wrappingLabel(QStringLiteral("If a transcript is waiting, open Review results to Copy it before quitting. "
                                          "Results remain in memory until dismissed or the app quits."),
                           UiFont::pixels(12), true, this);
    stack->addWidget(m_note);

    // For a backend without a key this whole block is skipped, even when the model was the
    // problem. m_modelField is then null and check() falls back on the draft.
    if (takesKey(issue.backend)) {
        m_keyField = new QLineEdit(this);
        m_keyField->setPlaceholderText(QStringLiteral("New API key"));
        m_keyField->setEchoMode(QLineEdit::Password);
        m_keyField->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        m_keyField->setAccessibleName(QStringLiteral("New API key"));
        stack->addWidget(m_keyField);
        // The model field has no such connection because its text has no say in whether a check
        // may start.
        connect(m_keyField, &QLineEdit::textChanged, this, &RewriteRecoveryView::refresh);
        if (issue.reason == RewriteFailure::invalidModel) {
            m_modelField = new QLineEdit(modelDraft, this);
            m_modelField->setPlaceholderText(QStringLiteral("Model (optional)"));
            m_modelField->setAccessibleName(QStringLiteral("Model (optional)"));
            stack->addWidget(m_modelField);
        }
        m_creditNote
            = wrappingLabel(QStringLiteral("Checking your key sends one tiny provider request and may consume API "
                                           "credits. It never includes dictated words."),
                            UiFont::pixels(10), true, this);
        stack->addWidget(m_creditNote);
    }

    m_busyNote = wrappingLabel(QStringLiteral("Finish this dictation before checking the key or model again."),
                               UiFont::pixels(10), true, this);
    stack->addWidget(m_busyNote);

    auto *row = new QHBoxLayout;
    m_checkButton = new QPushButton(this);
    m_continueButton = new QPushButton(
        issue.paused ? QStringLiteral("Continue with raw dictation") : QStringLiteral("Continue dictating"), this);
    row->addWidget(m_checkButton, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_continueButton, 0, Qt::AlignVCenter);
    stack->addLayout(row);

    connect(m_checkButton, &QPushButton::clicked, this, &RewriteRecoveryView::check);
    connect(m_continueButton, &QPushButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    // Must come last: refresh() uses the check button and the busy note without testing them for
    // null.
    refresh();
}

QString RewriteRecoveryView::symbolName() const
{
    return m_issue.paused ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("info.circle");
}

QString RewriteRecoveryView::checkTitle() const
{
    if (m_checking)
        return QStringLiteral("Checking…");
    return m_issue.paused ? QStringLiteral("Check & turn on AI cleanup") : QStringLiteral("Check again");
}

void RewriteRecoveryView::setChecking(bool checking)
{
    m_checking = checking;
    refresh();
}

void RewriteRecoveryView::setCanCheck(bool canCheck)
{
    m_canCheck = canCheck;
    refresh();
}

void RewriteRecoveryView::refresh()
{
    // QPushButton reads "&" as a mnemonic marker; the title shows it literally.
    m_checkButton->setText(checkTitle().replace(QLatin1String("&"), QLatin1String("&&")));

    // White space alone counts as no key, so three spaces leave the button disabled. If the reason
    // demands a key but the backend has no key field, the button stays disabled whatever the flags
    // say.
    const bool keyMissing = requiresNewKey(m_issue.reason) && (!m_keyField || m_keyField->text().trimmed().isEmpty());
    m_checkButton->setEnabled(!m_checking && m_canCheck && !keyMissing);
    m_busyNote->setVisible(!m_canCheck);
}

void RewriteRecoveryView::check()
{
    // The button's enabled state doubles as the precondition, which keeps the rules in refresh()
    // alone. The host may also have passed an empty callback.
    if (!m_checkButton->isEnabled() || !m_onCheck)
        return;
    // No value means that nothing was typed, so the host can tell "use the present key" from a new
    // one.
    std::optional<QString> key;
    if (m_keyField && !m_keyField->text().isEmpty())
        key = m_keyField->text();
    std::optional<QString> model;
    // For a model problem the host gets a value in any case: a cleared field gives an empty
    // string, not a missing value. For other reasons the model is left out.
    if (m_issue.reason == RewriteFailure::invalidModel)
        model = m_modelField ? m_modelField->text() : m_modelDraft;
    m_onCheck(key, model);
}
