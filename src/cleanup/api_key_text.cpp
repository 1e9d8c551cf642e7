/*
 * Trims the pasted text, then scans what is left by whole code points and stops at the first
 * control character. key stays filled even when problem is set.
 */
#include "cleanup/api_key_text.h"

#include <QList>

ApiKeyText ApiKeyText::clean(const QString &pasted)
{
    ApiKeyText result;
    result.key = pasted.trimmed();
    for (const char32_t c : result.key.toUcs4()) {
        if (QChar::category(c) == QChar::Other_Control) {
            result.problem = QStringLiteral("The API key contains a line break, tab or other control character. "
                                            "Copy the key again and paste it as a single line.");
            break;
        }
    }
    return result;
}
