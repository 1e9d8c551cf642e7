/*
 * Shows a row for each permission and redraws the rows from the flow, whose permission watch
 * starts in appear() and stops in disappear().
 */
#pragma once

#include "dictation/permissions.h"
#include "onboarding/ui/onboarding_page.h"

#include <QMap>

class OBButton;
class QLabel;

// Step 1: the three permissions, granted in order.
class PermissionsPage : public OnboardingPage {
    Q_OBJECT

public:
    PermissionsPage(OnboardingFlow &flow, QWidget *parent);
    void appear() override;
    void disappear() override;
    QWidget *firstControl() const override;
    void refresh();
    OBButton *allowButton(Permission permission) const { return m_rows.value(permission).allow; }
    QLabel *allowedLabel(Permission permission) const { return m_rows.value(permission).allowed; }
    QLabel *helpText() const { return m_helpText; }

private:
    struct Row {
        QWidget *dot = nullptr;
        QLabel *detail = nullptr;
        OBButton *allow = nullptr;
        QLabel *allowed = nullptr;
    };
    // A QMap is walked in key order, so firstControl and refresh meet the rows in the order of the
    // enum's values.
    QMap<Permission, Row> m_rows;
    OBButton *m_openSettings;
    QLabel *m_helpQuestion;
    QLabel *m_helpText;
};
