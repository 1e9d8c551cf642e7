// A settings file that could not be read starts setup over: the welcome window says so, with
// where the old file was kept, once; a data folder that cannot be written is told there too.
#include "onboarding/ui/onboarding_window.h"
#include "settings/settings.h"
#include "settings/storage_notices.h"
#include "support/controller_harness.h"
#include "support/fake_permission_probe.h"
#include "support/file_bytes.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QtTest>

// Each test sets up its storage problem, or none, in a harness's own data folder before the
// onboarding window is built, then searches the window for the notice box by object name.
// StorageNotices is one instance for the whole process, so init() clears it before each test;
// otherwise a problem noted by one test could show up in the next.
class WidgetTestStorageNoticeWelcome : public QObject {
    Q_OBJECT

    static QMessageBox *notice(QWidget *window)
    {
        // The search covers all descendants and gives null when no such box exists, so the same
        // call checks both presence and absence.
        return window->findChild<QMessageBox *>(QStringLiteral("storageNotice"));
    }

private slots:
    void init() { StorageNotices::instance().reset(); }

    void aDamagedSettingsFileIsToldOverTheWelcomeWindowOnce()
    {
        ControllerHarness h;
        // The JSON breaks off after the comma. It says didOnboard is true, so the false expected
        // from load() shows that defaults were used, not the part that could be read.
        const QByteArray damaged("{\"didOnboard\":true,");
        putFile(h.dataFolder() + QStringLiteral("/settings.json"), damaged);
        QVERIFY(!Settings::load(h.dataFolder()).didOnboard);
        // The end of the copy's name varies, hence the wildcard. Exactly one match is required,
        // which also makes copies.first() below valid.
        const QStringList copies = QDir(h.dataFolder()).entryList({QStringLiteral("settings.json.unreadable-*")});
        QCOMPARE(copies.size(), 1);

        FakePermissionProbe probe;
        OnboardingWindow::Hooks hooks;
        hooks.permissions = &probe;
        OnboardingWindow window(h.assembly().onboardingAccess(), hooks);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(notice(&window));
        QMessageBox *box = notice(&window);
        QCOMPARE(box->text(), QStringLiteral("Your settings could not be read, so setup starts again."));
        const QString copy = QDir::toNativeSeparators(h.dataFolder() + QLatin1Char('/') + copies.first());
        QCOMPARE(box->informativeText(),
                 QStringLiteral("settings.json could not be read, so Vantelo started over with its default settings. A "
                                "copy of it was kept as %1.")
                     .arg(copy));
        QCOMPARE(fileContents(copy), damaged);
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!notice(&window));
        // Dismissing the box must also leave no damage recorded, or the next show could tell it
        // again.
        QVERIFY(StorageNotices::instance().damaged().isEmpty());

        // Put away and brought back: not told again.
        window.hide();
        window.show();
        // Absence needs a fixed wait: a retrying check would pass at once, before a late box had
        // time to appear.
        QTest::qWait(50);
        QVERIFY(!notice(&window));
    }

    void anUnwritableDataFolderIsToldOverTheWelcomeWindow()
    {
        ControllerHarness h;
        // This subfolder is never created here, so the check is given a path that does not exist.
        const QString gone = h.dataFolder() + QStringLiteral("/gone");
        StorageNotices::instance().checkWritable(gone);
        FakePermissionProbe probe;
        OnboardingWindow::Hooks hooks;
        hooks.permissions = &probe;
        OnboardingWindow window(h.assembly().onboardingAccess(), hooks);
        window.show();
        QTRY_VERIFY(notice(&window));
        QCOMPARE(notice(&window)->text(), StorageNotices::unwritableTitle());
        QVERIFY(notice(&window)->informativeText().contains(gone));
    }

    void nothingToTellShowsNothing()
    {
        ControllerHarness h;
        FakePermissionProbe probe;
        OnboardingWindow::Hooks hooks;
        hooks.permissions = &probe;
        OnboardingWindow window(h.assembly().onboardingAccess(), hooks);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
        QVERIFY(!notice(&window));
    }
};

QTEST_MAIN(WidgetTestStorageNoticeWelcome)
#include "widget_test_storage_notice_welcome.moc"
