/*
 * Runs the callback, if there is one, on each request for a text format, just before the data is
 * handed over.
 */
#include "platform/linux/dictation_mime_data.h"

DictationMimeData::DictationMimeData(std::function<void()> onTextFetched)
    : m_onTextFetched(std::move(onTextFetched))
{
}

QVariant DictationMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (m_onTextFetched && mimeType.startsWith(QLatin1String("text/")))
        m_onTextFetched();
    return QMimeData::retrieveData(mimeType, type);
}
