/*
 * Supplies fixed sample content and loads it into a harness: dictation history, dictionary,
 * snippets, profile and meetings. Dates are counted back from a given moment, in fill() the
 * harness clock's, so the ages stay the same whenever a test runs. The texts repeat by modular
 * arithmetic instead of chance, so apart from the meeting ids and the file names derived from
 * them, runs give the same data. The controller starts listening only after the stores have been
 * filled.
 */
#include "support/realistic_data.h"

#include "meetings/meeting_store.h"
#include "settings/dictionary_store.h"
#include "settings/history_store.h"
#include "settings/profile_store.h"
#include "settings/snippet_store.h"
#include "support/controller_harness.h"
#include "support/task_probe.h"

#include <QStringList>
#include <QUuid>

namespace RealisticData {

// Also the title of the 62-minute entry in meetings(), so a test can find that meeting by this
// text.
QString longMeetingTitle()
{
    return QStringLiteral("Quarterly planning review with the product leadership team (full recording)");
}

// The umlauts are written as escapes, so the word does not depend on the encoding the source is
// read in.
QString longCompound()
{
    return QStringLiteral("Rindfleischetikettierungs\u00FCberwachungsaufgaben\u00FCbertragungsgesetz");
}

QString longToken()
{
    return QStringLiteral("qxvzrtplkmnbwqhjgfdsxcvbnmlkjhgfdsaqwertyzx");
}

namespace {

// Builds one record whose transcript length follows from its duration. The audio file name is only
// derived from the id; no audio is written here.
MeetingRecord meeting(const QString &title, const QDateTime &created, double minutes, const QString &notes)
{
    MeetingRecord record;
    record.id = QUuid::createUuid();
    record.title = title;
    record.createdAt = created.toUTC();
    // Minutes become seconds here: 3 minutes are stored as 180.
    record.duration = minutes * 60;
    QStringList lines;
    const QStringList said{QStringLiteral("Okay, let's get started, everyone is here."),
                           QStringLiteral("The release branch is cut and QA found two blockers."),
                           QStringLiteral("Latency went up since the cache change, we should look at that."),
                           QStringLiteral("I'll take the onboarding copy, Maria has the pricing page.")};
    // One line for each started 30 seconds, cycling through the four sentences. Three minutes give
    // six lines, from [00:00:00] to [00:02:30], and the fifth line repeats the first sentence.
    for (int second = 0, i = 0; second < int(minutes * 60); second += 30, ++i)
        lines << QStringLiteral("[%1:%2:%3] %4")
                     .arg(second / 3600, 2, 10, QLatin1Char('0'))
                     .arg((second / 60) % 60, 2, 10, QLatin1Char('0'))
                     .arg(second % 60, 2, 10, QLatin1Char('0'))
                     .arg(said.at(i % said.size()));
    record.transcript = lines.join(QLatin1Char('\n'));
    record.audioFilename = record.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
    record.generatedNotes = notes;
    record.titleWasEdited = true;
    return record;
}

} // namespace

QList<MeetingRecord> meetings(const QDateTime &now)
{
    // Four headed sections, with one open and one ticked action item, so both checkbox states
    // occur in the notes.
    const QString standard = QStringLiteral(
        "## Overview\nThe team went through the release status. The release branch is cut and QA found two blockers.\n"
        "## Decisions\n- Ship the beta on Friday.\n- Keep the old importer for one more release.\n"
        "## Action items\n- [ ] Anna sends the release notes.\n- [x] Ben books the room.\n"
        "## Open questions\n- Why did latency go up since the cache change?\n");
    // The same four sections, but the compound goes in at all three %1 places and the token at %2,
    // putting unbreakable words into running text and into list items.
    const QString longWords
        = QStringLiteral("## Overview\nDas %1 kam zur Sprache, ebenso die Vorlage %2 aus dem Modell.\n"
                         "## Decisions\n- The legal team reviews the %1 before the launch.\n"
                         "## Action items\n- [ ] Jonas summarises the %1 for the wiki.\n"
                         "## Open questions\n- Why did latency go up since the cache change?\n")
              .arg(longCompound(), longToken());
    // The order is newest first and is kept by hand: 3 hours, then 1, 2, 6, 13 and 29 days back. A
    // new entry has to go where its age belongs.
    return {
        meeting(QStringLiteral("Standup"), now.addSecs(-3 * 3600), 3, standard),
        meeting(longMeetingTitle(), now.addDays(-1), 62, standard),
        meeting(QStringLiteral("Rechtsabstimmung Etikettierung"), now.addDays(-2), 18, longWords),
        meeting(QStringLiteral("Design review"), now.addDays(-6), 41, standard),
        meeting(QStringLiteral("1:1 with Maria"), now.addDays(-13), 27, standard),
        meeting(QStringLiteral("Customer call: onboarding feedback"), now.addDays(-29), 9, standard),
    };
}

void fill(ControllerHarness &h)
{
    AppController &controller = h.controller();
    // Read once, so history and meetings are dated from the same moment.
    const QDateTime now = h.clock.now();
    const QStringList apps{QStringLiteral("Slack"),    QStringLiteral("Firefox"),
                           QStringLiteral("Code"),     QStringLiteral("Thunderbird"),
                           QStringLiteral("Terminal"), QStringLiteral("LibreOffice Writer"),
                           QStringLiteral("Obsidian")};
    const QStringList texts{
        QStringLiteral("Can we push the review to Thursday? I still need to read the second half."),
        QStringLiteral("Search for flights from Lisbon to Berlin on the twelfth"),
        QStringLiteral("Refactor the parser so that it keeps the original spans for error messages"),
        QStringLiteral("Thanks for the quick turnaround, the numbers look right to me."),
        QStringLiteral("git log --oneline for the last week"),
        QStringLiteral("Dear Ms Keller, thank you for your letter of the third. We have looked into the matter and "
                       "would like to propose a call next week to go through the remaining points together."),
        QStringLiteral("Idea: the onboarding could show the first dictation right away instead of asking twice."),
    };
    // Oldest first, as they were dictated, spread over the days: the store keeps its figures
    // (words, days, first words) as it does for real takes.
    for (int i = historyEntries - 1; i >= 0; --i) {
        // Entries lie about 10285 seconds (under three hours) apart, plus a shift below one hour
        // that makes the times look irregular. As the shift is smaller than the spacing, the order
        // stays strictly oldest first. Entry 0 falls on now, entry 1 is 10285 + 719 = 11004
        // seconds back, and entry 419 is 4312175 seconds back, just inside the 50 days.
        const qint64 back = qint64(i) * historyDays * 86400 / historyEntries + (i * 7919) % 3600;
        // Steps of 3 and 5 share no factor with the seven texts and seven applications, so each
        // list is used in full. Both repeat after seven entries, so an application always comes
        // with the same text; changing either list's length changes that pairing.
        const QString &text = texts.at((i * 3) % texts.size());
        h.historyStore().add(apps.at((i * 5) % apps.size()), text,
                             qint64(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()), now.addSecs(-back));
    }
    h.historyStore().flush();

    // Several words recur in the other data: Keller and Lisbon in the dictated texts, Maria, Jonas
    // and Anna among the profile's work names.
    const QStringList words{QStringLiteral("Kubernetes"), QStringLiteral("Vantelo"),   QStringLiteral("PostgreSQL"),
                            QStringLiteral("Grafana"),    QStringLiteral("Keller"),    QStringLiteral("Lisbon"),
                            QStringLiteral("OAuth"),      QStringLiteral("Figma"),     QStringLiteral("Jira"),
                            QStringLiteral("Obsidian"),   QStringLiteral("Terraform"), QStringLiteral("gRPC"),
                            QStringLiteral("Maria"),      QStringLiteral("Jonas"),     QStringLiteral("Anna"),
                            QStringLiteral("WebRTC"),     QStringLiteral("Wayland"),   QStringLiteral("PipeWire"),
                            QStringLiteral("Qt"),         QStringLiteral("ccache")};
    // Only Kubernetes gets an entry in the second list; the other words are added with an empty
    // one, so both kinds of row exist.
    for (const QString &word : words)
        h.dictionaryStore().add(
            word, word == QStringLiteral("Kubernetes") ? QStringList{QStringLiteral("cooper netties")} : QStringList{});
    // Two expansions span several lines, "sign off" with two and "standup" with three, next to
    // short single-line ones.
    const QList<std::pair<QString, QString>> snippets{
        {QStringLiteral("my address"), QStringLiteral("1 Main Street, Springfield")},
        {QStringLiteral("my email"), QStringLiteral("jo.doe@example.org")},
        {QStringLiteral("sign off"), QStringLiteral("Best regards,\nJo Doe")},
        {QStringLiteral("standup"), QStringLiteral("Yesterday: \nToday: \nBlockers: none")},
        {QStringLiteral("zoom link"), QStringLiteral("https://meet.example.org/jo-doe")},
        {QStringLiteral("phone"), QStringLiteral("+49 30 1234 5678")},
    };
    for (const auto &[trigger, expansion] : snippets)
        h.snippetStore().add(trigger, expansion);

    Profile profile;
    profile.name = QStringLiteral("Jo Doe");
    profile.occupation = QStringLiteral("Product manager");
    profile.industry = QStringLiteral("Software");
    profile.workNames = {QStringLiteral("Maria"), QStringLiteral("Jonas"), QStringLiteral("Anna")};
    profile.homeNames = {QStringLiteral("Sam")};
    profile.technicalTerms = {QStringLiteral("Kubernetes"), QStringLiteral("OAuth")};
    profile.communicationStyle = QStringLiteral("Short and friendly");
    profile.additionalContext = QStringLiteral("I write a lot of release notes.");
    h.profileStore().setProfile(profile);

    // The library is saved before listening starts, so the controller begins with the meetings
    // already handed over.
    TaskProbe<void>::result(h.meetingStore().saveLibrary(meetings(now)));
    controller.startListening();
}

} // namespace RealisticData
