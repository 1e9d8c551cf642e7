/*
 * Walks LoginItem through registering and unregistering and compares the status it reports with
 * the autostart file on disk. The two tests share one temporary configuration folder and run in
 * the order they are declared: the second leaves its file behind, which would fail the first one's
 * check that none exists.
 */
#include "shell/login_item.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestLoginItem : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_config;

private slots:
    // Set before the first LoginItem call, so that the user's own autostart folder stays
    // untouched.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8()); }

    void registersAndUnregisters()
    {
        QCOMPARE(LoginItem::status(), LoginItem::Status::notRegistered);
        QVERIFY(LoginItem::apply(false)); // nothing to remove
        QVERIFY(!QFile::exists(LoginItem::autostartFilePath()));
        QVERIFY(LoginItem::apply(true));
        QCOMPARE(LoginItem::status(), LoginItem::Status::enabled);
        QFile file(LoginItem::autostartFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(content.startsWith("[Desktop Entry]\n"));
        QVERIFY(content.contains("\nExec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"));
        file.close();
        QVERIFY(LoginItem::apply(false));
        QCOMPARE(LoginItem::status(), LoginItem::Status::notRegistered);
    }

    void anEntryDisabledByHandIsLeftAlone()
    {
        QVERIFY(LoginItem::apply(true));
        QFile file(LoginItem::autostartFilePath());
        QVERIFY(file.open(QIODevice::Append));
        // The file stays but now counts as not registered, so status cannot rest on its existence
        // alone.
        file.write("Hidden=true\n");
        file.close();
        QCOMPARE(LoginItem::status(), LoginItem::Status::notRegistered);
        QVERIFY(LoginItem::apply(false)); // not enabled: nothing removed
        QVERIFY(QFile::exists(LoginItem::autostartFilePath()));
    }
};

QTEST_GUILESS_MAIN(TestLoginItem)
#include "test_login_item.moc"
