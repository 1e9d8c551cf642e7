#include "community/referral.h"
#include "community/referral_attribution_capture.h"
#include "community/ui/clipboard_text.h"
#include "dictation/pasteboard.h"
#include "platform/linux/linux_platform.h"
#include "support/desktop/test_text_field.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

// The clipboard as the community features use it on a real X server: a token left by another
// program is found at first start, and a copied link reaches other programs.
class DesktopTestCommunityClipboard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installLinuxPlatformServices(); }

    void tokenFromAnotherProgramIsCaptured()
    {
        TestTextField owner;
        QVERIFY(owner.ownClipboard(QStringLiteral("vantelo-ref:v1:AbC123:sIg=="), QStringLiteral("text/html"),
                                   "<b>invite</b>"));
        QTRY_VERIFY(ReferralAttributionCapture::plainText(&systemClipboard()).has_value());
        QTemporaryDir folder;
        ReferralAttributionCapture::captureOnce(
            QStringLiteral("MY-DEVICE"), [] { return ReferralAttributionCapture::plainText(&systemClipboard()); },
            folder.path());
        QCOMPARE(
            ReferralAttribution::load(folder.path()),
            std::optional<ReferralAttribution>(ReferralAttribution{QStringLiteral("abc123"), QStringLiteral("sIg==")}));
        // The clipboard still belongs to the other program, unchanged.
        QCOMPARE(TestTextField::readClipboard({QStringLiteral("text/html")}).value(0), QByteArray("<b>invite</b>"));
    }

    void copiedLinkReachesOtherPrograms()
    {
        const QString link = QStringLiteral("https://vantelo.app/r/abc123");
        QVERIFY(CommunityClipboard::copyText(link));
        QCOMPARE(TestTextField::readClipboard({QStringLiteral("text/plain")}).value(0), link.toUtf8());
    }
};

QTEST_MAIN(DesktopTestCommunityClipboard)
#include "desktop_test_community_clipboard.moc"
