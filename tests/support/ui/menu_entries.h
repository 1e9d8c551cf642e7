#pragma once

#include <QMenu>
#include <QStringList>

// An entry's text as the menu shows it: "&&" is a literal "&", a lone "&" marks the mnemonic.
inline QString shownMenuText(const QAction *action)
{
    QString shown;
    const QString text = action->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// The texts of a menu's entries in order, separators left out.
inline QStringList menuEntryTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << shownMenuText(action);
    }
    return texts;
}

// The first entry showing this text, or null.
inline QAction *menuEntry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (shownMenuText(action) == text)
            return action;
    }
    return nullptr;
}
