#include "sheet_outside_click_dismissal.h"

#include <QApplication>
#include <QWindow>

#include <cstdint>
#include <cstring>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

SheetOutsideClickDismissal::SheetOutsideClickDismissal(std::function<void()> onOutsideClick, QObject *parent)
    : QObject(parent)
    , m_onOutsideClick(std::move(onOutsideClick))
{
}

SheetOutsideClickDismissal::~SheetOutsideClickDismissal()
{
    uninstall();
}

void SheetOutsideClickDismissal::install(QWidget *view)
{
    m_trackedView = view;
    if (!m_monitoring) {
        qApp->installEventFilter(this);
        qApp->installNativeEventFilter(this);
        m_monitoring = true;
    }
}

void SheetOutsideClickDismissal::uninstall()
{
    if (m_monitoring && qApp) {
        qApp->removeEventFilter(this);
        qApp->removeNativeEventFilter(this);
    }
    m_monitoring = false;
    m_trackedView = nullptr;
    m_isDismissing = false;
}

QWidget *SheetOutsideClickDismissal::parentWindowOfSheet() const
{
    if (!m_trackedView || !m_trackedView->window()->isVisible())
        return nullptr;
    QWidget *sheet = m_trackedView->window();
    return sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr;
}

bool SheetOutsideClickDismissal::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // Only presses the application never gets to see: those on a window a modal sheet blocks.
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto *bytes = static_cast<const std::uint8_t *>(message);
    // Qt reads the pointer through XInput 2 where the server has it (a generic event whose type is
    // XI_ButtonPress, window at byte 24), else through core button presses (window at byte 12).
    constexpr std::uint8_t buttonPress = 4; // XCB_BUTTON_PRESS; the top bit marks sent events
    constexpr std::uint8_t genericEvent = 35; // XCB_GE_GENERIC
    constexpr std::uint16_t xiButtonPress = 4; // XI_ButtonPress
    int windowOffset = 0;
    int timeOffset = 0;
    if ((bytes[0] & 0x7f) == buttonPress) {
        windowOffset = 12;
        timeOffset = 4;
    } else if ((bytes[0] & 0x7f) == genericEvent) {
        std::uint16_t type = 0;
        std::memcpy(&type, bytes + 8, sizeof type);
        if (type != xiButtonPress)
            return false;
        windowOffset = 24;
        timeOffset = 12;
    } else {
        return false;
    }
    std::uint32_t window = 0;
    std::uint32_t time = 0;
    std::memcpy(&window, bytes + windowOffset, sizeof window);
    std::memcpy(&time, bytes + timeOffset, sizeof time);
    // One click can arrive more than once (for the pointer device and the physical one); the
    // copies go the way of the first, also when the sheet has closed meanwhile.
    if (m_swallowedPress && window == m_swallowedPress->first && time == m_swallowedPress->second)
        return true;
    QWidget *parentWindow = parentWindowOfSheet();
    QWindow *handle = parentWindow ? parentWindow->windowHandle() : nullptr;
    if (!handle || !handle->isVisible() || QGuiApplication::modalWindow() == nullptr)
        return false;
    if (window != std::uint32_t(handle->winId()))
        return false;
    m_swallowedPress = std::make_pair(window, time);
    // Swallowed like the other outside clicks: by the time Qt would handle it the sheet may be
    // closed and the parent no longer blocked.
    return report();
}

bool SheetOutsideClickDismissal::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    auto *target = qobject_cast<QWidget *>(watched);
    QWidget *parentWindow = parentWindowOfSheet();
    if (!target || !parentWindow || target->window() != parentWindow)
        return false;
    return report();
}

bool SheetOutsideClickDismissal::report()
{
    if (m_isDismissing)
        return true;
    m_isDismissing = true;
    // Called in a later turn, with whatever closure is current then, so the sheet never closes
    // from inside event dispatch.
    QTimer::singleShot(0, this, [this] {
        if (m_onOutsideClick)
            m_onOutsideClick();
    });
    return true;
}
