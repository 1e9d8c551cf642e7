#include "community/ui/clipboard_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace CommunityClipboard {

bool copyText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    auto *data = new QMimeData;
    data->setText(text);
    clipboard->setMimeData(data); // replaces every earlier type, not only the text
    return clipboard->text() == text;
}

} // namespace CommunityClipboard
