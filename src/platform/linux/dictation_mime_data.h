#pragma once

#include <QMimeData>

#include <functional>

// Clipboard contents that notice when another application fetches their text. The X11
// clipboard hands data out only when a target asks for it, so this is how we learn that a
// paste has taken our text.
class DictationMimeData final : public QMimeData {
    Q_OBJECT

public:
    explicit DictationMimeData(std::function<void()> onTextFetched = {});

    // Tells clipboard managers not to keep this content ("secret").
    static inline const QString passwordManagerHint = QStringLiteral("x-kde-passwordManagerHint");

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    std::function<void()> m_onTextFetched;
};
