#include "platform/known_apps.h"
#include "platform/ui/app_identity_icon.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

class TestKnownApps : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_data;

    void writeEntry(const QString &id, const QString &name, const QString &icon)
    {
        QDir().mkpath(m_data.filePath(QStringLiteral("applications")));
        QFile file(m_data.filePath(QStringLiteral("applications/") + id + QStringLiteral(".desktop")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=" + name.toUtf8()
                   + "\nName[de]=Anders\nIcon=" + icon.toUtf8() + "\n[Desktop Action new]\nName=New\nIcon=other\n");
    }

    QString writeIconFile(const QString &fileName, QColor color)
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(color);
        const QString path = m_data.filePath(fileName);
        image.save(path);
        return path;
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        qputenv("XDG_DATA_DIRS", m_data.filePath(QStringLiteral("nothing-else")).toUtf8());
    }

    void descriptors()
    {
        QCOMPARE(AppIdentity::knownApps().size(), 24);
        QVERIFY(AppIdentity::descriptor(QStringLiteral("Gmail"))->desktopIds.isEmpty());
        QCOMPARE(AppIdentity::descriptor(QStringLiteral("Gmail"))->brandResource,
                 std::optional<QString>(QStringLiteral("gmail")));
        QVERIFY(!AppIdentity::descriptor(QStringLiteral("slack"))); // names match exactly
        const QStringList pycharm = AppIdentity::descriptor(QStringLiteral("PyCharm"))->desktopIds;
        QVERIFY(pycharm.indexOf(QStringLiteral("jetbrains-pycharm"))
                < pycharm.indexOf(QStringLiteral("jetbrains-pycharm-ce")));
    }

    void installedEntriesInOrder()
    {
        // Only the community edition is installed: it is found through the second id.
        writeEntry(QStringLiteral("jetbrains-pycharm-ce"), QStringLiteral("PyCharm Community"),
                   QStringLiteral("/icons/ce.png"));
        QCOMPARE(AppIdentity::installedIconName(AppIdentity::descriptor(QStringLiteral("PyCharm"))->desktopIds),
                 std::optional<QString>(QStringLiteral("/icons/ce.png")));
        writeEntry(QStringLiteral("org.example.Notes"), QStringLiteral("Notes"), QStringLiteral("notes-icon"));
        QCOMPARE(AppIdentity::iconNameForApplicationNamed(QStringLiteral("Notes")),
                 std::optional<QString>(QStringLiteral("notes-icon")));
        QVERIFY(!AppIdentity::iconNameForApplicationNamed(QStringLiteral("notes")));
    }

    void iconsAreResolvedOncePerName()
    {
        const QString iconPath = writeIconFile(QStringLiteral("slack.png"), Qt::red);
        writeEntry(QStringLiteral("com.slack.Slack"), QStringLiteral("Slack"), iconPath);
        const int before = AppIdentity::resolvedLookups();
        QVERIFY(AppIdentity::icon(QStringLiteral("Slack")));
        QVERIFY(!AppIdentity::icon(QStringLiteral("Nowhere App")));
        QVERIFY(!AppIdentity::icon(QStringLiteral("Nowhere App")));
        QVERIFY(AppIdentity::icon(QStringLiteral("Slack")));
        QCOMPARE(AppIdentity::resolvedLookups(), before + 2);
    }

    void tileGeometry()
    {
        QCOMPARE(AppIdentityIcon::cornerRadius(10), 4.0);
        QCOMPARE(AppIdentityIcon::iconPadding(10), 1.0);
        QCOMPARE(AppIdentityIcon::cornerRadius(40), 0.22 * 40);
        QCOMPARE(AppIdentityLabel::ringArcFraction(0), 0.03);

        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        AppIdentityIcon::paintTile(painter, QStringLiteral("Slack"), 40, QPalette());
        painter.end();
        QCOMPARE(image.pixelColor(20, 20), QColor(Qt::red)); // the icon fills the middle
        QCOMPARE(image.pixelColor(1, 20), QColor(Qt::white)); // the white tile shows in the padding
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // rounded corner
    }
};

QTEST_MAIN(TestKnownApps)
#include "widget_test_known_apps.moc"
