/*
 * Checks the login entry against real files, with the XDG folders pointed at temporary directories
 * so that whatever the machine has installed does not decide the result. Each slot drives
 * LoginItem::apply and then looks at the status, at the autostart file's bytes, or at both. The
 * slots share those folders and run in the order they are declared: the first expects no entry at
 * all, the second removes its launcher again, and the third leaves a hidden entry behind. The
 * table at the end touches no file and only compares the hint for a given desktop name.
 */
#include "platform/login_item.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Opens the file afresh at each call, so it shows what the latest apply wrote. A missing file
// gives an empty array, which makes the contains checks fail instead of passing on old content.
QByteArray readAutostart()
{
    QFile file(LoginItem::autostartFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLoginItem : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_config;
    QTemporaryDir m_data;

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        // The folder "none" is not created, so the search finds nothing there. Leaving the
        // variable unset would not do: the XDG rules then fall back to /usr/local/share and
        // /usr/share.
        qputenv("XDG_DATA_DIRS", m_data.filePath(QStringLiteral("none")).toUtf8()); // no system-wide install
    }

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
        // The newlines on both sides pin the whole line, so extra arguments or a longer path would
        // fail. No launcher entry exists yet, which is why the running test program is the one
        // named.
        QVERIFY(content.contains("\nExec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"));
        file.close();
        QVERIFY(LoginItem::apply(false));
        QCOMPARE(LoginItem::status(), LoginItem::Status::notRegistered);
    }

    // Started from a build folder, the login entry still names the installed program, found
    // through the launcher entry the install wrote; a launcher entry whose program is gone is ignored.
    void prefersTheInstalledProgram()
    {
        const QString program = m_data.filePath(QStringLiteral("bin/vantelo"));
        QVERIFY(QDir().mkpath(m_data.filePath(QStringLiteral("bin"))));
        QVERIFY(QDir().mkpath(m_data.filePath(QStringLiteral("applications"))));
        QFile launcher(m_data.filePath(QStringLiteral("applications/app.vantelo.desktop")));
        QVERIFY(launcher.open(QIODevice::WriteOnly));
        launcher.write("[Desktop Entry]\nType=Application\nName=Vantelo\nExec=\"" + program.toUtf8()
                       + "\"\nTryExec=" + program.toUtf8() + "\nIcon=app.vantelo\n");
        launcher.close();

        QVERIFY(LoginItem::apply(true));
        // The launcher entry is in place but bin/vantelo has not been written, so the entry falls
        // back to the running program.
        QVERIFY(readAutostart().contains("\nExec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"));
        QVERIFY(LoginItem::apply(false));

        QFile binary(program);
        QVERIFY(binary.open(QIODevice::WriteOnly));
        binary.write("#!/bin/sh\n");
        binary.close();
        // A file created by QFile gets no execute permission, so it is added here to let the
        // script stand for an installed program.
        QVERIFY(binary.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(LoginItem::apply(true));
        QVERIFY(readAutostart().contains("\nExec=\"" + program.toUtf8() + "\"\n"));
        QVERIFY(readAutostart().contains("\nIcon=app.vantelo\n"));
        QVERIFY(LoginItem::apply(false));
        // Without this, the slots that follow would still find a launcher entry in the shared data
        // folder.
        QVERIFY(QFile::remove(launcher.fileName()));
    }

    void anEntryDisabledByHandIsLeftAlone()
    {
        QVERIFY(LoginItem::apply(true));
        QFile file(LoginItem::autostartFilePath());
        // Appending keeps the entry that apply wrote and adds one key at its end, as a user or a
        // settings tool might. In a desktop entry Hidden=true means "treat as deleted", hence
        // notRegistered although the file exists.
        QVERIFY(file.open(QIODevice::Append));
        file.write("Hidden=true\n");
        file.close();
        QCOMPARE(LoginItem::status(), LoginItem::Status::notRegistered);
        QVERIFY(LoginItem::apply(false)); // not enabled: nothing removed
        QVERIFY(QFile::exists(LoginItem::autostartFilePath()));
    }

    void desktopsWithoutAutostartGetTheirOwnLine_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("hint"); // empty: autostart entries run there
        QTest::newRow("sway")
            << "sway"
            << "sway does not run autostart entries: add \"exec /usr/bin/vantelo\" to ~/.config/sway/config.";
        // The desktop name may be a colon-separated list, as in XDG_CURRENT_DESKTOP; one known
        // name in it is enough to choose the line.
        QTest::newRow("sway among others")
            << "sway:wlroots"
            << "sway does not run autostart entries: add \"exec /usr/bin/vantelo\" to ~/.config/sway/config.";
        QTest::newRow("Hyprland") << "Hyprland"
                                  << "Hyprland does not run autostart entries: add \"exec-once = /usr/bin/vantelo\" to "
                                     "~/.config/hypr/hyprland.conf.";
        QTest::newRow("i3")
            << "i3"
            << "i3 does not run autostart entries: add \"exec /usr/bin/vantelo\" to ~/.config/i3/config.";
        QTest::newRow("river") << "river"
                               << "This desktop does not run autostart entries: start /usr/bin/vantelo from its own "
                                  "start-up configuration.";
        QTest::newRow("GNOME") << "ubuntu:GNOME"
                               << "";
        QTest::newRow("KDE") << "KDE"
                             << "";
        // An empty name gets no hint, unlike "river", which is named but has no line of its own
        // and gets the general sentence.
        QTest::newRow("unknown") << ""
                                 << "";
    }
    void desktopsWithoutAutostartGetTheirOwnLine()
    {
        QFETCH(QString, desktop);
        QFETCH(QString, hint);
        QCOMPARE(LoginItem::startupConfigurationHint(desktop, QStringLiteral("/usr/bin/vantelo")), hint);
    }
};

QTEST_GUILESS_MAIN(TestLoginItem)
#include "test_login_item.moc"
