#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Closes a sheet (a window-modal dialog) when the user clicks its parent window: while installed,
// a mouse press that lands in the parent window is swallowed and reported once through
// `onOutsideClick`, later, from the event loop. Clicks inside the sheet, in other windows, or for a
// dialog that has no parent window pass untouched.
class SheetOutsideClickDismissal : public QObject {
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

private:
    std::function<void()> m_onOutsideClick;
    QPointer<QWidget> m_trackedView;
    bool m_monitoring = false;
    bool m_isDismissing = false;
};
