/*
 * Keeps one profile in memory, filled from its file at construction and written back on
 * assignment. The prompt block and the word list are built from that copy on each call, without
 * touching the file, so they reflect the latest assignment at once.
 */
#include "settings/profile_store.h"

ProfileStore::ProfileStore(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_file(folder, QStringLiteral("profile.json"), StoreFile::Damage::told)
{
    // The answer tells the file whether its contents were usable. `m_profile` is assigned only
    // after a complete decode, so rejected contents leave it empty. Nothing is signalled, since no
    // one can be connected during construction.
    m_file.read([this](const QJsonValue &json) {
        const std::optional<Profile> decoded = Profile::fromJson(json);
        if (decoded)
            m_profile = *decoded;
        return decoded.has_value();
    });
}

void ProfileStore::setProfile(const Profile &profile)
{
    // Compared before the assignment, which would make both sides equal. `save` writes the member,
    // not the argument, so a slot that assigns another profile during the signal does not get its
    // value overwritten by this one.
    const bool changed = profile != m_profile;
    m_profile = profile;
    if (changed)
        emit profileChanged(m_profile);
    save();
}

void ProfileStore::save()
{
    m_file.write(m_profile.toJson());
}

QString ProfileStore::promptContext() const
{
    const Profile &p = m_profile;
    // Without this return, an empty profile would still yield the heading and the closing
    // instruction.
    if (p.isEmpty())
        return {};

    // The leading line breaks set the block off by a blank line from text it is appended to.
    QStringList lines{QStringLiteral("\n\nPERSONAL CONTEXT \u2014")};

    QStringList identity;
    if (!p.name.isEmpty())
        identity.append(QStringLiteral("The user's name is ") + p.name + QLatin1Char('.'));
    // "nurse" with "health" gives "They work as a nurse (health industry)."; either one alone gets
    // its own sentence.
    if (!p.occupation.isEmpty() && !p.industry.isEmpty())
        identity.append(QStringLiteral("They work as a ") + p.occupation + QStringLiteral(" (") + p.industry
                        + QStringLiteral(" industry)."));
    else if (!p.occupation.isEmpty())
        identity.append(QStringLiteral("They work as a ") + p.occupation + QLatin1Char('.'));
    else if (!p.industry.isEmpty())
        identity.append(QStringLiteral("They work in the ") + p.industry + QStringLiteral(" industry."));
    if (!identity.isEmpty())
        lines.append(identity.join(QLatin1Char(' ')));

    if (!p.workNames.isEmpty() || !p.homeNames.isEmpty()) {
        lines.append(QStringLiteral("Names they frequently mention:"));
        if (!p.workNames.isEmpty())
            lines.append(QStringLiteral("  - Work: ") + p.workNames.join(QStringLiteral(", ")));
        if (!p.homeNames.isEmpty())
            lines.append(QStringLiteral("  - Home: ") + p.homeNames.join(QStringLiteral(", ")));
    }
    if (!p.technicalTerms.isEmpty())
        lines.append(QStringLiteral("Technical terms to spell correctly: ")
                     + p.technicalTerms.join(QStringLiteral(", ")));
    if (!p.communicationStyle.isEmpty())
        lines.append(QStringLiteral("Communication style preference: ") + p.communicationStyle);
    if (!p.additionalContext.isEmpty())
        lines.append(QStringLiteral("Additional context: ") + p.additionalContext);
    lines.append(QStringLiteral("Always use these exact name spellings. When in doubt about a word, consider "
                                "the user's industry and role for context."));
    return lines.join(QLatin1Char('\n'));
}

QStringList ProfileStore::namesAndTerms() const
{
    QStringList result;
    // Compares exactly, so "Ann" and "ann" are both kept; the first occurrence sets the position.
    const auto keep = [&result](const QString &text) {
        if (!result.contains(text))
            result.append(text);
    };
    // List entries stay whole, while the user's own name is split below: a work name "Ann Lee" and
    // the name "Ann Lee" give "Ann Lee", "Ann", "Lee".
    for (const QStringList *list : {&m_profile.workNames, &m_profile.homeNames, &m_profile.technicalTerms})
        for (const QString &text : *list)
            keep(text);
    // Only the plain space splits a name; tabs and other white space stay inside a piece.
    for (const QString &piece : m_profile.name.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        keep(piece);
    return result;
}
