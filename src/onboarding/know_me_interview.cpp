/*
 * Walks through a fixed list of questions, keeping one text field in step with a draft copy of the
 * profile. Moving either way first writes the field into the draft, then refills it from the draft
 * for the new step, so typed text survives going back and forth. Finishing copies just the visited
 * answers onto a fresh read of the stored profile, saves it and passes its names and terms to the
 * dictionary. After that, moving and finishing again do nothing.
 */
#include "onboarding/know_me_interview.h"

#include "core/text.h"
#include "settings/dictionary_store.h"
#include "settings/profile_store.h"
#include "settings/usage_counters.h"


KnowMeInterview::KnowMeInterview(ProfileStore &profiles, DictionaryStore &dictionary, UsageCounters &counters,
                                 QObject *parent)
    : QObject(parent)
    , m_profiles(profiles)
    , m_dictionary(dictionary)
    , m_counters(counters)
    , m_draft(profiles.profile())
{
    // A re-run starts from the stored answers: what the user does not change stays as it was.
    m_textField = prefillAnswer(0);
}

const QList<KnowMeInterview::Question> &KnowMeInterview::questions()
{
    // The position in this list is the step number. prefillAnswer must read the same field for a
    // step that the apply function here writes, so a reordering has to change both.
    static const QList<Question> list{
        {QStringLiteral("ABOUT YOU"), QStringLiteral("What should we call you?"), QStringLiteral("Maren Holt"),
         QStringLiteral("So cleanup signs off the way you do."),
         [](Profile &p, const QString &answer) { p.name = answer; }},
        {QStringLiteral("WORK"), QStringLiteral("What do you do?"), QStringLiteral("iOS engineer at a small startup"),
         QStringLiteral("Sets the tone and vocabulary."),
         [](Profile &p, const QString &answer) { p.occupation = answer; }},
        {QStringLiteral("PEOPLE"), QStringLiteral("Who do you mention most?"),
         QStringLiteral("Tobin Ashgrove, Lidia Verne, Dr. Osric Pell"),
         QStringLiteral("Names Whisper should never misspell."),
         [](Profile &p, const QString &answer) { p.workNames = splitCommaList(answer); }},
        {QStringLiteral("JARGON"), QStringLiteral("Any words it keeps getting wrong?"),
         QStringLiteral("Kubernetes, PostgreSQL, Grafana"), QStringLiteral("Your terms, spelled your way."),
         [](Profile &p, const QString &answer) { p.technicalTerms = splitCommaList(answer); }},
        {QStringLiteral("TONE"), QStringLiteral("How do you like to sound?"),
         QStringLiteral("concise, no exclamation marks, Oxford comma"),
         QStringLiteral("Optional \u2014 leave blank to skip."),
         [](Profile &p, const QString &answer) { p.communicationStyle = answer; }},
    };
    return list;
}

QStringList KnowMeInterview::splitCommaList(const QString &answer)
{
    QStringList pieces;
    for (const QString &piece : answer.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // SkipEmptyParts drops only pieces of zero length, so blank ones are caught after
        // trimming: "Go, , Rust," gives Go and Rust.
        const QString trimmed = Text::trimmed(piece);
        if (!trimmed.isEmpty())
            pieces << trimmed;
    }
    return pieces;
}

void KnowMeInterview::setTextField(const QString &text)
{
    if (m_textField == text)
        return;
    m_textField = text;
    emit textFieldChanged();
}

QString KnowMeInterview::prefillAnswer(int step) const
{
    switch (step) {
    case 0:
        return m_draft.name;
    case 1:
        return m_draft.occupation;
    case 2:
        return m_draft.workNames.join(QStringLiteral(", "));
    case 3:
        return m_draft.technicalTerms.join(QStringLiteral(", "));
    default:
        return m_draft.communicationStyle;
    }
}

void KnowMeInterview::applyCurrentAnswer()
{
    const QString answer = Text::trimmed(m_textField);
    questions().at(m_step).apply(m_draft, answer);
    // The step is marked even when the answer is blank, so clearing a field also clears the stored
    // value on finish.
    m_answered.insert(m_step);
}

void KnowMeInterview::advance()
{
    if (m_finished)
        return;
    applyCurrentAnswer();
    // On the last question finish applies the same field again, which changes nothing because an
    // answer replaces the old value.
    if (m_step >= questions().size() - 1) {
        finish();
        return;
    }
    ++m_step;
    emit stepChanged();
    setTextField(prefillAnswer(m_step));
}

void KnowMeInterview::goBack()
{
    if (m_finished || m_step < 1)
        return;
    applyCurrentAnswer();
    --m_step;
    emit stepChanged();
    setTextField(prefillAnswer(m_step));
}

void KnowMeInterview::finish()
{
    if (m_finished)
        return;
    applyCurrentAnswer();
    // Only the questions the user saw replace stored values: a re-run that is skipped early
    // must not wipe the answers of an earlier interview, nor the fields no question asks.
    Profile saved = m_profiles.profile();
    for (const int step : std::as_const(m_answered)) {
        // The answer goes through its text form: lists are joined with commas here and split again
        // by apply.
        const QString answer = prefillAnswer(step);
        questions().at(step).apply(saved, answer);
    }
    m_profiles.setProfile(saved);
    m_counters.increment(UsageEvent::knowMeInterviewFinished);
    // Read from the store after the save, so the new answers are included.
    m_dictionary.addWords(m_profiles.namesAndTerms());
    // Set before the signal, so a slot that calls back in finds the interview closed.
    m_finished = true;
    emit finished();
}
