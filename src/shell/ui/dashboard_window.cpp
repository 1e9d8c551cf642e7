/*
 * Builds a column of title and menu button; the button opens the menu passed in, so the window
 * defines no actions of its own.
 */
#include "dashboard_window.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

DashboardWindow::DashboardWindow(QMenu *menu, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Vantelo"));
    setObjectName(QStringLiteral("dashboard"));
    resize(1000, 768);
    setMinimumSize(1000, 768);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    auto *title = new QLabel(QStringLiteral("Vantelo"), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.8);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto *button = new QPushButton(QStringLiteral("Vantelo Menu"), this);
    // setMenu() takes no ownership: the menu's lifetime stays the caller's concern.
    button->setMenu(menu);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(button);
    // The stretch absorbs spare height, keeping both widgets at the top.
    layout->addStretch(1);
}
