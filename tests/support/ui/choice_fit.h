#pragma once

#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>

// The first choice of `box` whose text (and icon) is wider than the room the box gives its
// current text, or an empty string when every choice fits.
inline QString choiceThatDoesNotFit(const QComboBox *box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    const int room
        = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
    for (int i = 0; i < box->count(); ++i) {
        int needed = box->fontMetrics().horizontalAdvance(box->itemText(i));
        if (!box->itemIcon(i).isNull())
            needed += box->iconSize().width() + 4;
        if (needed > room)
            return box->itemText(i);
    }
    return {};
}
