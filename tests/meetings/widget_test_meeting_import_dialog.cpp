// The file chooser of "Import audio" in a home folder with and without a music folder: it opens
// in a folder that exists with nothing typed for the user, and says what the file is for.
#include "meetings/ui/meeting_import_dialog.h"
#include "support/ui/layout_audit.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

// Runs the import dialog against a temporary home folder, once without and once with a music
// folder in it. The environment is redirected once before the first row, and both rows share that
// home, so each row sets up the folder state it needs.
class WidgetTestMeetingImportDialog : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the rows, so they never run against the real home
        // folder.
        QVERIFY(m_home.isValid());
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".config"))));
    }

    void opensInAFolderThatExists_data()
    {
        QTest::addColumn<bool>("hasMusic");
        QTest::newRow("no music folder") << false;
        QTest::newRow("music folder") << true;
    }
    void opensInAFolderThatExists()
    {
        QFETCH(bool, hasMusic);
        const QString music = m_home.filePath(QStringLiteral("Music"));
        // Created or removed explicitly, so the result does not depend on which row ran before.
        if (hasMusic)
            QVERIFY(QDir().mkpath(music));
        else
            QDir(music).removeRecursively();

        MeetingImportDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Canonical paths resolve symbolic links, and they are empty for a folder that does not
        // exist, so a dialog opened in a missing folder fails here.
        QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir(hasMusic ? music : m_home.path()).canonicalPath());
        // This is the object name of the name field in Qt's own file dialog; a native dialog would
        // have no such child.
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QCOMPARE(name->text(), QString());
        auto *purpose = dialog.findChild<QLabel *>(QStringLiteral("importPurpose"));
        QVERIFY(purpose);
        QVERIFY(purpose->isVisible());
        QCOMPARE(purpose->text(), QStringLiteral("Choose audio to save in your local meeting library."));
        QVERIFY(dialog.nameFilters().constFirst().contains(QStringLiteral("*.m4a")));
        VERIFY_LAYOUT(&dialog, QStringLiteral("import-dialog-%1").arg(hasMusic ? "music" : "home"));
        dialog.reject();
    }
};

QTEST_MAIN(WidgetTestMeetingImportDialog)
#include "widget_test_meeting_import_dialog.moc"
