#include "core/ui/app_style.h"

#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>

#include <memory>

namespace {

QColor mixed(const QColor &a, const QColor &b, double share)
{
    return QColor::fromRgbF(float(a.redF() * share + b.redF() * (1 - share)),
                            float(a.greenF() * share + b.greenF() * (1 - share)),
                            float(a.blueF() * share + b.blueF() * (1 - share)));
}

// Fusion draws these outlines as the palette's window colour made darker by `factor` (in
// percent). The window colour handed to it is chosen so that the outline comes out as the
// boundary colour; none of these elements paints the window colour itself.
template <typename Option>
std::unique_ptr<Option> withBoundary(const Option &option, int factor)
{
    auto copy = std::make_unique<Option>(option);
    const QColor wanted = AppStyle::boundary(option.palette);
    QColor window = wanted.toHsv();
    window.setHsv(window.hsvHue(), window.hsvSaturation(), std::min(255, window.value() * factor / 100));
    copy->palette.setColor(QPalette::Window, window.toRgb());
    return copy;
}

bool isTextArea(const QWidget *widget)
{
    return qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget);
}

} // namespace

AppStyle::AppStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    setObjectName(QStringLiteral("vantelo"));
}

QColor AppStyle::boundary(const QPalette &palette)
{
    return mixed(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.62);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    int factor = 0;
    switch (element) {
    case PE_IndicatorCheckBox:
    case PE_FrameLineEdit:
    case PE_PanelButtonCommand: // buttons, and drop-down menus, which Fusion draws as buttons
        factor = 140;
        break;
    case PE_IndicatorRadioButton:
        factor = 150;
        break;
    case PE_Frame:
        factor = isTextArea(widget) ? 140 : 0;
        break;
    default:
        break;
    }
    if (factor > 0) {
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            QProxyStyle::drawPrimitive(element, withBoundary(*button, factor).get(), painter, widget);
            return;
        }
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option)) {
            QProxyStyle::drawPrimitive(element, withBoundary(*frame, factor).get(), painter, widget);
            return;
        }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
