#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <utility>

class QWidget;

// Closes a sheet (a window-modal dialog) when the user clicks its parent window: while installed,
// a mouse press that lands in the parent window is swallowed and reported once through
// `onOutsideClick`, later, from the event loop. Clicks inside the sheet, in other windows, or for a
// dialog that has no parent window pass untouched. A window-modal sheet blocks its parent, and Qt
// drops clicks on a blocked window before any event filter: those are seen as the display
// server's own events (X11 button presses on the parent's window).
class SheetOutsideClickDismissal : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit SheetOutsideClickDismissal(std::function<void()> onOutsideClick, QObject *parent = nullptr);
    ~SheetOutsideClickDismissal() override;

    // Starts (or keeps) watching for the sheet that `view` lives in; a second call only replaces the view.
    void install(QWidget *view);
    void uninstall();
    void setOnOutsideClick(std::function<void()> onOutsideClick) { m_onOutsideClick = std::move(onOutsideClick); }
    bool isDismissing() const { return m_isDismissing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QWidget *parentWindowOfSheet() const;
    bool report();

    std::function<void()> m_onOutsideClick;
    QPointer<QWidget> m_trackedView;
    bool m_monitoring = false;
    bool m_isDismissing = false;
    std::optional<std::pair<quint32, quint32>> m_swallowedPress; // X window and time of the press last swallowed
};
