// The live microphone check of the permission probe, on the session's sound server.
#include "platform/linux/linux_permission_probe.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_sound_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class DesktopTestLinuxPermissionProbe : public QObject {
    Q_OBJECT

private slots:
    // The check runs on the main thread (the dashboard and onboarding read it), so it must not
    // start the sound server's tool and wait for it: a `pactl` first on the PATH that leaves a
    // mark when run must stay unrun.
    void theMicrophoneCheckOpensTheDefaultSourceWithoutStartingAProcess()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString mark = bin.filePath(QStringLiteral("ran"));
        QFile tool(bin.filePath(QStringLiteral("pactl")));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write(QStringLiteral("#!/bin/sh\ntouch '%1'\necho vmic\n").arg(mark).toUtf8());
        tool.close();
        QVERIFY(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ':' + path);

        const LinuxPermissionProbe::Environment live = LinuxPermissionProbe::Environment::live();
        QVERIFY(!live.inputDeviceIds().isEmpty());
        QVERIFY(live.defaultInputOpens());
        LinuxPermissionProbe probe(live);
        QCOMPARE(probe.status(Permission::microphone), PermissionStatus::granted);
        qputenv("PATH", path);
        QVERIFY(!QFile::exists(mark));
    }

    // No sound server, no microphone; once one answers again the microphone is there again,
    // without a restart of the program.
    void theMicrophoneFollowsTheSoundServer()
    {
        if (!TestMicrophone::available() || !TestSoundServer::available())
            QSKIP("no sound server of this session's own to stop");
        struct ServerBack {
            ~ServerBack() { TestSoundServer::start(); }
        } serverBack;
        LinuxPermissionProbe probe(LinuxPermissionProbe::Environment::live());
        QCOMPARE(probe.status(Permission::microphone), PermissionStatus::granted);
        QVERIFY2(TestSoundServer::stop(), TestSoundServer::lastFailure().constData());
        QTRY_COMPARE_WITH_TIMEOUT(probe.status(Permission::microphone), PermissionStatus::denied, 10000);
        QVERIFY2(TestSoundServer::start(), TestSoundServer::lastFailure().constData());
        QCOMPARE(probe.status(Permission::microphone), PermissionStatus::granted);
    }
};

QTEST_MAIN(DesktopTestLinuxPermissionProbe)
#include "desktop_test_linux_permission_probe.moc"
