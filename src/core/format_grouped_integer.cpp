/*
 * Clears OmitGroupSeparator on a local copy, so digits are grouped whatever the locale's options.
 */
#include "format_grouped_integer.h"

#include <QLocale>

QString formatGroupedInteger(qint64 value)
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(value);
}
