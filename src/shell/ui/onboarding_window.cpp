/*
 * Shows the first-run welcome with the configured hotkey. A click on its button runs finish(),
 * which records onboarding as done through the controller, starts listening, applies the login
 * item and then posts the request for the dashboard.
 */
#include "onboarding_window.h"

#include "dictation/app_controller.h"
#include "dictation/notification_hub.h"
#include "settings/usage_counters.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The callback must hold a callable, because finish() invokes it without a check.
OnboardingWindow::OnboardingWindow(AppController &controller, std::function<void(bool)> applyLoginItem, QWidget *parent)
    : QWidget(parent, Qt::Window), m_controller(controller), m_applyLoginItem(std::move(applyLoginItem))
{
    setWindowTitle(QStringLiteral("Welcome to Vantelo"));
    setFixedSize(720, 470);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    auto *title = new QLabel(QStringLiteral("Welcome to Vantelo"), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.8);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto *body = new QLabel(this);
    body->setWordWrap(true);
    // As plain text, markup characters in the hotkey's name are shown literally.
    body->setTextFormat(Qt::PlainText);
    body->setText(QStringLiteral("Hold %1 anywhere, speak, and release: your words are typed where you were "
                                 "writing. Vantelo downloads its speech model the first time it needs it.")
                      .arg(hotkeyDisplayName(controller.settings().hotkey)));
    layout->addWidget(body);
    layout->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("Start Dictating"), this);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &OnboardingWindow::finish);
    layout->addWidget(done, 0, Qt::AlignRight);
}

void OnboardingWindow::finish()
{
    // Only the flag changes in this copy, so the other settings go back as they were.
    // setSettings() must precede save(), which is called on the controller's settings, not on the
    // copy.
    Settings settings = m_controller.settings();
    settings.didOnboard = true;
    m_controller.setSettings(settings);
    m_controller.settings().save();
    m_controller.usageCounters().increment(UsageEvent::onboardingCompleted);
    m_controller.startListening();
    m_applyLoginItem(m_controller.settings().launchAtLogin);
    close();
    // Posted last, when the flag is saved and this window has been told to close.
    NotificationHub::instance().post(QString::fromLatin1(NotificationHub::openDashboardName));
}
