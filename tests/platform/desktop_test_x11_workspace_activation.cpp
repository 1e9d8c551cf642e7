/*
 * Shows two text fields in turn and checks that X11WorkspaceActivation follows them, through
 * frontmostApplication() for the current state and applicationActivated for the change. The spy
 * stores signal arguments as QVariant, hence the metatype declaration.
 */
#include "platform/linux/x11_workspace_activation.h"
#include "support/desktop/test_text_field.h"

#include <QtTest>

Q_DECLARE_METATYPE(ActivatedApplication)

class DesktopTestX11WorkspaceActivation : public QObject {
    Q_OBJECT

private slots:
    void anotherApplicationInFrontIsReported()
    {
        X11WorkspaceActivation activation;
        QSignalSpy activated(&activation, &WorkspaceActivation::applicationActivated);
        TestTextField first;
        QVERIFY(first.show());
        QTRY_VERIFY(activation.frontmostApplication()
                    && activation.frontmostApplication()->processId == first.processId());
        TestTextField second;
        QVERIFY(second.show());
        // Looks at the latest signal, since the spy may also hold the first window's activation;
        // the isEmpty() test keeps constLast() off an empty list.
        QTRY_VERIFY(!activated.isEmpty()
                    && activated.constLast().at(0).value<ActivatedApplication>().processId == second.processId());
        const auto app = activated.constLast().at(0).value<ActivatedApplication>();
        // A Qt window names itself only by WM_CLASS: its class is the application's id here.
        QCOMPARE(app.appId, std::optional<QString>(QStringLiteral("e2e-target")));
    }
};

QTEST_MAIN(DesktopTestX11WorkspaceActivation)
#include "desktop_test_x11_workspace_activation.moc"
