/*
 * Drives the survey card, the confetti, the feedback sheet and the share sheet as real widgets and
 * checks what they show, send and count. Requests go to a local server that init starts afresh:
 * the survey tests that send find it through an environment variable set by ServiceAt, the share
 * tests hand its address to a ReferralClient. Its handler reads m_status and m_delay at each
 * request, so a test can make the service fail, recover or answer slowly midway. Callbacks take
 * the place of the mail program, browser and clipboard where a test needs their outcome.
 */
#include "community/analytics_identity_store.h"
#include "community/csat_survey.h"
#include "community/referral_client.h"
#include "community/ui/confetti_burst.h"
#include "community/ui/csat_view.h"
#include "community/ui/feedback_view.h"
#include "community/ui/share_view.h"
#include "core/ui/accessible_announcement.h"
#include "settings/usage_counters.h"
#include "support/community_rig.h"
#include "support/local_http_server.h"
#include "support/task_probe.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/layout_audit.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <QUrlQuery>

using namespace std::chrono_literals;

namespace {

// VNT_SCREENSHOTS=<folder> keeps a picture of every state for a person to look at.
void keepPicture(QWidget &widget, const QString &name)
{
    const QByteArray folder = qgetenv("VNT_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QCoreApplication::processEvents(); // as the audit sees it: laid out for its last change
    // The folder has to exist already, as save does not create it; a picture that cannot be
    // written does not fail the test.
    widget.grab().save(QString::fromUtf8(folder) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Keeps the state's picture and fails the test with every layout fault it shows (a macro, so that a
// fault ends the test where the state is).
#define KEEP_AND_AUDIT(widget, name)                                                                                   \
    do {                                                                                                               \
        keepPicture(widget, name);                                                                                     \
        VERIFY_LAYOUT(&(widget), name);                                                                                \
    } while (false)

// Points the service address at a test server for the length of a scope and then puts the earlier
// value back. The tests declare it ahead of their CommunityRig, so the address holds from before
// the rig is built until after it is destroyed.
class ServiceAt {
public:
    // The old value is read in the initialiser list, before the body overwrites it.
    explicit ServiceAt(const QUrl &url)
        : m_saved(qgetenv("VANTELO_SERVICE_URL"))
    {
        qputenv("VANTELO_SERVICE_URL", url.toString().toUtf8());
    }
    ~ServiceAt() { qputenv("VANTELO_SERVICE_URL", m_saved); }

private:
    QByteArray m_saved;
};

// A null pointer counts as not shown. isVisible also asks the parents, so a widget inside a hidden
// part, or in a window not yet shown, is not shown either.
bool shown(const QWidget *widget)
{
    return widget && widget->isVisible();
}

// Looks for the exact whole text and skips hidden labels, so a null result proves that the text is
// not on view as a label. Text on buttons or in fields is not found this way.
QLabel *labelWithText(QWidget &root, const QString &text)
{
    for (QLabel *label : root.findChildren<QLabel *>()) {
        if (label->text() == text && label->isVisible())
            return label;
    }
    return nullptr;
}

// The share sheet asks the server for nothing while this setting is off, so the tests that need a
// link start from here.
Settings sharingOn()
{
    Settings settings;
    settings.shareAnalytics = true;
    return settings;
}

} // namespace

class WidgetTestCommunityViews : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalHttpServer> m_server;
    // Shared with the server's handler, which looks at both for every request; a change applies
    // from the next request handled.
    int m_status = 200;
    std::chrono::milliseconds m_delay{0};

private slots:
    // Runs before every test and every table row. The new server starts with an empty list of
    // requests, which the exact counts below rest on, and the two settings are reset because one
    // test object serves all the tests.
    void init()
    {
        m_server = std::make_unique<LocalHttpServer>();
        QVERIFY(m_server->listen());
        m_status = 200;
        m_delay = 0ms;
        m_server->setHandler([this](const HttpRequest &request) {
            // Other paths, the survey's among them, get an empty object. The referral bodies are
            // filled in even with an error status, so a failure under 500 or 503 comes from the
            // status and not from a missing body.
            HttpResponse r = HttpResponse::json("{}", m_status);
            if (request.path() == QStringLiteral("/api/referrals/link"))
                r.body = "{\"code\":\"abc123\",\"sig\":\"s\",\"url\":\"https://vantelo.app/r/"
                         "abc123-with-a-rather-long-tail-for-the-box\"}";
            if (request.path() == QStringLiteral("/api/referrals/stats"))
                r.body = R"({"clicks":1,"installs":3})";
            r.delay = m_delay;
            return r;
        });
    }

    // ---- the survey card

    void surveyCardWalksThroughItsStages_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void surveyCardWalksThroughItsStages()
    {
        QFETCH(bool, dark);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        ServiceAt service(m_server->url());
        CommunityRig h;
        FixedAppearance appearance;
        appearance.dark = dark;
        int closes = 0;
        CsatView card(
            h.access(), [&] { ++closes; }, &appearance);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // The card paints its own shadow, so the width asked for is the card plus a margin on the
        // left and on the right.
        QCOMPARE(card.sizeHint().width(), CsatView::cardWidth + 2 * CsatView::shadowMargin);
        QVERIFY(!shown(card.commentField()));
        QCOMPARE(card.closeButton()->toolTip(), QStringLiteral("Not now"));
        KEEP_AND_AUDIT(card, QStringLiteral("csat-rating-") + scheme);

        QTest::keyClick(&card, Qt::Key_Return, Qt::ControlModifier); // nothing to send yet
        QCOMPARE(m_server->requests().size(), 0);

        // Stars count from 1, so this is a rating of three: stars 1 to 3 fill, star 4 stays empty,
        // and the comment field appears.
        QTest::mouseClick(card.star(3), Qt::LeftButton);
        QCOMPARE(card.survey().stage(), CsatSurvey::Stage::comment);
        QVERIFY(shown(card.commentField()));
        QCOMPARE(card.commentField()->placeholderText(), QStringLiteral("What would make it better?"));
        QVERIFY(labelWithText(card, QStringLiteral("It\u2019s fine")));
        QVERIFY(card.star(3)->isFilled() && !card.star(4)->isFilled());
        // The field takes the focus after the click. Where the window system does not make the
        // window active, no widget has the focus, and that passes too.
        QTRY_VERIFY(card.commentField()->hasFocus() || !QApplication::focusWidget());
        KEEP_AND_AUDIT(card, QStringLiteral("csat-comment-") + scheme);

        // 1200 characters go in and 1000 stay: the limit also holds for text set in one go, not
        // just for typing.
        card.commentField()->setPlainText(QString(1200, QLatin1Char('w')));
        QCOMPARE(card.commentField()->toPlainText().size(), 1000);
        QVERIFY(card.commentField()->height() > card.commentField()->fontMetrics().lineSpacing() * 2);
        // The card never grows past the height it says it can get, so a host that keeps that room
        // never has to move anything as the card grows.
        card.adjustSize();
        QVERIFY2(card.height() <= card.tallestHeight(),
                 qPrintable(QStringLiteral("%1 > %2").arg(card.height()).arg(card.tallestHeight())));

        // Holds back the answer so that the sending stage lasts long enough to be checked and
        // audited. It has to be set before the key press, since the handler reads it when the
        // request comes in.
        m_delay = 300ms;
        QTest::keyClick(card.commentField(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(card.survey().stage(), CsatSurvey::Stage::sending);
        QCOMPARE(card.sendButton()->text(), QStringLiteral("Sending\u2026"));
        QVERIFY(!card.sendButton()->isEnabled());
        QVERIFY(!card.commentField()->isEnabled());
        QVERIFY(!card.star(1)->isEnabled());
        // The rating's caption has to go while the card is sending.
        QVERIFY(!labelWithText(card, QStringLiteral("It\u2019s fine")));
        KEEP_AND_AUDIT(card, QStringLiteral("csat-sending-") + scheme);

        // Waits for the delayed answer; the macro's default limit of five seconds leaves ample
        // room for the 300 ms.
        QTRY_COMPARE(card.survey().stage(), CsatSurvey::Stage::thanks);
        QVERIFY(labelWithText(card, QStringLiteral("Rating sent")));
        QVERIFY(labelWithText(card, QStringLiteral("Thank you. We read every one of these.")));
        QVERIFY(!shown(card.star(1)));
        QCOMPARE(card.closeButton()->toolTip(), QStringLiteral("Close"));
        KEEP_AND_AUDIT(card, QStringLiteral("csat-thanks-") + scheme);
        QTest::mouseClick(card.closeButton(), Qt::LeftButton);
        QCOMPARE(closes, 1);
        // Moves the rig's clock on, past the click on Close: nothing still waiting on that clock
        // may call the close callback a second time.
        h.clock.advance(3s);
        QCOMPARE(closes, 1);
    }

    void surveyCardShowsAFailure()
    {
        ServiceAt service(m_server->url());
        CommunityRig h;
        // Makes the first attempt fail; the status goes back to 200 before the retry, so the same
        // card then reaches its thanks.
        m_status = 500;
        FixedAppearance appearance;
        CsatView card(
            h.access(), [] {}, &appearance);
        card.show();
        QTest::mouseClick(card.star(5), Qt::LeftButton);
        // The question depends on the rating: five stars ask this, while two and three ask what
        // would make it better.
        QCOMPARE(card.commentField()->placeholderText(), QStringLiteral("Anything you\u2019d like us to know?"));
        const QString typed = QStringLiteral("The dictation in my terminal is great.");
        QTest::keyClicks(card.commentField(), typed);
        QTest::mouseClick(card.sendButton(), Qt::LeftButton);
        QTRY_COMPARE(card.survey().stage(), CsatSurvey::Stage::failed);
        QVERIFY(shown(card.retryButton()));
        QVERIFY(labelWithText(card, CsatSurvey::failedText));
        QVERIFY(!shown(card.star(1)));
        // What was typed stays in view, to be sent again as it is; Send gives way to "Try again".
        QVERIFY(shown(card.commentField()));
        QCOMPARE(card.commentField()->toPlainText(), typed);
        // Read-only, where the sending stage disables the field.
        QVERIFY(card.commentField()->isReadOnly());
        QVERIFY(!shown(card.sendButton()));
        QVERIFY(card.height() <= card.tallestHeight());
        KEEP_AND_AUDIT(card, QStringLiteral("csat-failed-light"));
        m_status = 200;
        QTest::mouseClick(card.retryButton(), Qt::LeftButton);
        QTRY_COMPARE(card.survey().stage(), CsatSurvey::Stage::thanks);
        // Attempts are counted, not successes: the failed send and the retry make two.
        QCOMPARE(h.count("csat_submit_attempted"), 2);
    }

    // The card changes in place while the focus stays on a star or on Send: its follow-up
    // question and a send that failed are told, each once.
    void surveyCardTellsItsFollowUpAndAFailure()
    {
        ServiceAt service(m_server->url());
        CommunityRig h;
        m_status = 500;
        FixedAppearance appearance;
        CsatView card(
            h.access(), [] {}, &appearance);
        card.show();
        // Counts the announcements under the card that carry this text. They hold its spoken form,
        // so the text is put through the same conversion before comparing. A count of two would
        // mean that a screen reader had been told twice.
        const auto told = [&card](const QString &text) {
            int count = 0;
            for (const QWidget *notice : card.findChildren<QWidget *>(QStringLiteral("accessibleAnnouncement")))
                count += notice->accessibleName() == AccessibleAnnouncement::spokenForm(text) ? 1 : 0;
            return count;
        };
        QTest::mouseClick(card.star(2), Qt::LeftButton);
        QTRY_COMPARE(told(QStringLiteral("What would make it better?")), 1);
        // Going from two stars to three keeps the same question, so it must not be announced
        // again.
        QTest::mouseClick(card.star(3), Qt::LeftButton);
        QTest::keyClicks(card.commentField(), QStringLiteral("Slow at times."));
        QTest::mouseClick(card.sendButton(), Qt::LeftButton);
        QTRY_COMPARE(card.survey().stage(), CsatSurvey::Stage::failed);
        QTRY_COMPARE(told(CsatSurvey::failedText), 1);
        // The waits above end at the first match and would miss a repeat that comes later, so the
        // counts are taken again after a full second.
        QTest::qWait(1000);
        QCOMPARE(told(QStringLiteral("What would make it better?")), 1);
        QCOMPARE(told(CsatSurvey::failedText), 1);
    }

    void hoveringAStarPreviewsIt()
    {
        CommunityRig h;
        CsatView card(h.access(), [] {});
        card.show();
        QTest::mouseClick(card.star(4), Qt::LeftButton);
        // Tells the survey about the pointer directly, so the test does not hang on real mouse
        // movement. The preview goes before the rating: with four stars chosen and the pointer on
        // the second, only two are filled.
        card.survey().pointerEntered(2);
        QVERIFY(card.star(2)->isFilled() && !card.star(3)->isFilled());
        // Just the star under the pointer grows; star 1 is filled as well but keeps its size.
        QCOMPARE(card.star(2)->scale(), 1.15);
        QCOMPARE(card.star(1)->scale(), 1.0);
        QVERIFY(labelWithText(card, QStringLiteral("Pretty good")));
        // With the pointer gone the stars show the chosen four again.
        card.survey().pointerLeft(2);
        QVERIFY(card.star(4)->isFilled());
    }

    // ---- confetti

    void confettiDrawsAndFades()
    {
        QImage early(800, 600, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it has to be cleared before alpha can show what
        // was painted.
        early.fill(Qt::transparent);
        {
            // The block ends the painter before the pixels are read.
            QPainter painter(&early);
            ConfettiBurst::paintFrame(painter, 0.6, early.size());
        }
        // Looks at every second pixel both ways, 400 x 300 = 120000 samples, and wants more than
        // 50 with some colour: enough to prove that pieces are drawn without fixing where they
        // fall.
        int coloured = 0;
        for (int y = 0; y < early.height(); y += 2)
            for (int x = 0; x < early.width(); x += 2)
                coloured += qAlpha(early.pixel(x, y)) > 0;
        QVERIFY(coloured > 50);
        QImage late(800, 600, QImage::Format_ARGB32_Premultiplied);
        late.fill(Qt::transparent);
        {
            QPainter painter(&late);
            ConfettiBurst::paintFrame(painter, 2.6, late.size());
        }
        // By now every piece must have faded out: one sampled pixel with any alpha left fails the
        // test.
        for (int y = 0; y < late.height(); y += 3)
            for (int x = 0; x < late.width(); x += 3)
                QCOMPARE(qAlpha(late.pixel(x, y)), 0);

        QWidget window;
        window.resize(800, 600);
        window.setStyleSheet(QStringLiteral("background: #FCFBF8;"));
        const QDateTime start = QDateTime::currentDateTimeUtc();
        // The window is the parent and deletes the burst when it goes out of scope.
        auto *burst = new ConfettiBurst(start, &window);
        // Freezes the burst 0.7 s after its start, so the picture shows the same moment however
        // slowly the window appears.
        burst->setNow([start] { return start.addMSecs(700); });
        burst->resize(window.size());
        // The burst lies over the whole window, so clicks have to pass through to what is below.
        QVERIFY(burst->testAttribute(Qt::WA_TransparentForMouseEvents));
        window.show();
        keepPicture(window, QStringLiteral("confetti-0.7s"));
    }

    // ---- the feedback sheet

    void feedbackSendsThroughTheMailProgram()
    {
        CommunityRig h;
        int dismissed = 0;
        FixedAppearance appearance;
        FeedbackView sheet(
            h.history, h.settings, h.counters, [&] { ++dismissed; }, &appearance);
        QList<QUrl> opened;
        // Returning true says that a mail program took the message, which lets the sheet close
        // itself.
        sheet.setUrlOpener([&](const QUrl &url) {
            opened.append(url);
            return true;
        });
        sheet.show();
        QCOMPARE(sheet.size(), FeedbackView::sheetSize);
        QCOMPARE(sheet.category(), FeedbackCategory::idea);
        QVERIFY(!sheet.sendButton()->isEnabled());
        // The hint is a label of its own and not the field's placeholder text, which is why it can
        // be looked up like this.
        QVERIFY(labelWithText(sheet, QStringLiteral("What happened, or what would help?")));
        KEEP_AND_AUDIT(sheet, QStringLiteral("feedback-empty-light"));

        // Two rules part here: blanks alone are not enough to send, yet they do hide the hint,
        // because the field is no longer empty.
        sheet.messageField()->setPlainText(QStringLiteral("  \n "));
        QVERIFY(!sheet.sendButton()->isEnabled());
        QVERIFY(!labelWithText(sheet, QStringLiteral("What happened, or what would help?")));

        // The blanks around the message and around the address must be gone from the mail, while
        // the empty line between the paragraphs stays.
        sheet.messageField()->setPlainText(QStringLiteral("  The HUD hides my cursor.\n\nPlease move it.  "));
        QTest::keyClicks(sheet.contactField(), QStringLiteral(" ann@example.org "));
        QTest::keyClick(sheet.contactField(), Qt::Key_Return); // Return in the address does not send
        QCOMPARE(opened.size(), 0);
        QVERIFY(sheet.sendButton()->isEnabled());
        sheet.setCategory(FeedbackCategory::bug);
        KEEP_AND_AUDIT(sheet, QStringLiteral("feedback-filled-light"));
        QTest::mouseClick(sheet.sendButton(), Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(dismissed, 1);
        QCOMPARE(h.count("action.feedback_sent"), 1);
        // The mail is a URL whose query holds subject and body. Full decoding is needed to compare
        // the line breaks and other escaped characters as plain text.
        const QUrlQuery query(opened.first());
        QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                 QStringLiteral("Vantelo feedback: Something's broken"));
        const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
        // Compares just the beginning, so what comes after the reply address may change without
        // breaking this test.
        QVERIFY(body.startsWith(
            QStringLiteral("The HUD hides my cursor.\n\nPlease move it.\n\n\u2014\nReply to: ann@example.org\n")));
    }

    // The sheet opens in its message field; a control reached by Tab shows the app's ring and
    // not the style's own focus box beside it (which the style draws while the window holds
    // a keyboard move of the focus).
    void feedbackOpensInItsFieldWithOneFocusMark()
    {
        CommunityRig h;
        FixedAppearance appearance;
        FeedbackView sheet(
            h.history, h.settings, h.counters, [] {}, &appearance);
        sheet.show();
        // There is no focus widget until the window is active, so the checks below would fail
        // without this wait.
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        QCOMPARE(QApplication::focusWidget(), sheet.messageField());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), sheet.contactField());
        // Qt sets this attribute on the window when Tab moves the focus. In a text field it stays
        // set; on Cancel and on the category buttons it has to be cleared, as the style would
        // otherwise draw its own box next to the ring.
        QVERIFY(sheet.testAttribute(Qt::WA_KeyboardFocusChange));
        // Send is off while the message is empty: on round to Cancel, then the first category.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), sheet.cancelButton());
        QVERIFY(!sheet.testAttribute(Qt::WA_KeyboardFocusChange));
        KEEP_AND_AUDIT(sheet, QStringLiteral("feedback-cancel-focused-light"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The category button is recognised by the role it reports to assistive technology, which
        // checks at the same time that it is announced as a radio button.
        QCOMPARE(QAccessible::queryAccessibleInterface(QApplication::focusWidget())->role(), QAccessible::RadioButton);
        QVERIFY(!sheet.testAttribute(Qt::WA_KeyboardFocusChange));
        KEEP_AND_AUDIT(sheet, QStringLiteral("feedback-segment-focused-light"));
    }

    void feedbackWithoutAMailProgramKeepsTheText()
    {
        CommunityRig h;
        int dismissed = 0;
        FixedAppearance appearance;
        appearance.dark = true;
        FeedbackView sheet(
            h.history, h.settings, h.counters, [&] { ++dismissed; }, &appearance);
        // Stands for a system without a mail program: the sheet must stay open, keep the text and
        // offer to copy it.
        sheet.setUrlOpener([](const QUrl &) { return false; });
        QStringList copies;
        // The copier below holds this by reference, so the test can let the first copy fail and
        // the second succeed.
        bool clipboardWorks = false;
        sheet.setTextCopier([&](const QString &text) {
            copies.append(text);
            return clipboardWorks;
        });
        sheet.show();
        sheet.messageField()->setPlainText(QStringLiteral("Please add Esperanto."));
        QTest::mouseClick(sheet.sendButton(), Qt::LeftButton);
        QCOMPARE(dismissed, 0);
        QCOMPARE(sheet.messageField()->toPlainText(), QStringLiteral("Please add Esperanto."));
        QVERIFY(shown(sheet.noticeLabel()));
        QVERIFY(shown(sheet.copyButton()));
        // The press on Send counts even though nothing could be opened.
        QCOMPARE(h.count("action.feedback_sent"), 1);
        KEEP_AND_AUDIT(sheet, QStringLiteral("feedback-no-mail-dark"));

        QTest::mouseClick(sheet.copyButton(), Qt::LeftButton);
        QCOMPARE(copies.size(), 1);
        QVERIFY(copies.first().contains(QStringLiteral("Please add Esperanto.")));
        // A copied message has no mail window to carry its subject, so the subject is part of the
        // text. The category was left at its first value, hence "Feature idea".
        QVERIFY(copies.first().contains(QStringLiteral("Subject: Vantelo feedback: Feature idea")));
        QCOMPARE(sheet.copyButton()->text(), QStringLiteral("Copy Message")); // the write did not take
        clipboardWorks = true;
        QTest::mouseClick(sheet.copyButton(), Qt::LeftButton);
        QCOMPARE(sheet.copyButton()->text(), QStringLiteral("Copied"));

        QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
        QCOMPARE(dismissed, 1);
    }

    // ---- the share sheet

    void shareSheetLoadsLinkAndStats()
    {
        CommunityRig h(sharingOn());
        ReferralClient referrals(m_server->url());
        FixedAppearance appearance;
        int dismissed = 0;
        m_delay = 300ms; // long enough for the audit of the state in between
        // Held by pointer so that a second sheet can take its place below while the ReferralClient
        // lives on.
        auto sheet = std::make_unique<ShareView>(
            h.settings, h.counters, [&] { ++dismissed; }, referrals, h.identity, &appearance);
        QStringList copies;
        sheet->setTextCopier([&](const QString &text) {
            copies.append(text);
            return true;
        });
        sheet->show();
        // The sheet works in order: it fetches the link first and asks for the numbers after that.
        // While the link is on its way the stats heading is there, but not yet its loading text.
        QTRY_VERIFY(labelWithText(*sheet, QStringLiteral("Creating your link\u2026")));
        QVERIFY(labelWithText(*sheet, QStringLiteral("Your stats")));
        QVERIFY(!labelWithText(*sheet, QStringLiteral("Loading\u2026")));
        KEEP_AND_AUDIT(*sheet, QStringLiteral("share-creating-light"));
        QTRY_VERIFY(labelWithText(*sheet, QStringLiteral("Loading\u2026")));
        // The server reports one click and three installs, so the first caption is singular and
        // the second plural.
        QTRY_VERIFY(labelWithText(*sheet, QStringLiteral("link open")));
        QVERIFY(labelWithText(*sheet, QStringLiteral("installs")));
        QVERIFY(labelWithText(*sheet, QStringLiteral("3")));
        KEEP_AND_AUDIT(*sheet, QStringLiteral("share-loaded-light"));
        const QString deviceId = h.identity.identity().deviceId;
        QCOMPARE(m_server->requests().size(), 2);
        QCOMPARE(m_server->requests().at(0).path(), QStringLiteral("/api/referrals/link"));
        // The target is the raw path with its query; what follows the question mark is parsed, so
        // "/path?deviceId=X" leaves "deviceId=X". The id sent must be the one from the rig's
        // identity store.
        QCOMPARE(QUrlQuery(QString::fromUtf8(m_server->requests().at(0).target.mid(
                               m_server->requests().at(0).target.indexOf('?') + 1)))
                     .queryItemValue(QStringLiteral("deviceId")),
                 deviceId);

        // Two clicks make two copies and count twice, even though the button already reads
        // "Copied" at the second.
        QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
        QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
        QCOMPARE(copies,
                 QStringList(2, QStringLiteral("https://vantelo.app/r/abc123-with-a-rather-long-tail-for-the-box")));
        QCOMPARE(h.count("action.referral_link_shared"), 2);
        QCOMPARE(sheet->copyButton()->text(), QStringLiteral("Copied"));
        // The button goes back to its first text by itself. This runs in real time, hence the
        // limit of three seconds.
        QTRY_COMPARE_WITH_TIMEOUT(sheet->copyButton()->text(), QStringLiteral("Copy Link"), 3000);
        QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
        QCOMPARE(dismissed, 1);

        // A second opening shows the link at once and asks only for the numbers.
        sheet = std::make_unique<ShareView>(
            h.settings, h.counters, [] {}, referrals, h.identity, &appearance);
        sheet->show();
        // Checked without waiting: the link comes from the ReferralClient, which kept it from the
        // first sheet, and not from a new request.
        QVERIFY(shown(sheet->copyButton()));
        QTRY_COMPARE(m_server->requests().size(), 3);
        QCOMPARE(m_server->requests().at(2).path(), QStringLiteral("/api/referrals/stats"));
        // Leaves time for a stray request to arrive before the total is checked again.
        QTest::qWait(200);
        QCOMPARE(m_server->requests().size(), 3);
    }

    void shareCopyThatDidNotTakeSaysNothing()
    {
        CommunityRig h(sharingOn());
        ReferralClient referrals(m_server->url());
        // Fetches the link before the sheet exists, so the copy button is there as soon as the
        // sheet is shown.
        runToEnd(referrals.loadLink(QStringLiteral("D")));
        ShareView sheet(
            h.settings, h.counters, [] {}, referrals, h.identity);
        sheet.setTextCopier([](const QString &) { return false; });
        QList<QUrl> opened;
        sheet.setUrlOpener([&](const QUrl &url) {
            opened.append(url);
            return true;
        });
        sheet.show();
        QTest::mouseClick(sheet.copyButton(), Qt::LeftButton);
        // A failed copy leaves the button's text alone and is not counted, so the user is not told
        // of a copy that did not happen.
        QCOMPARE(sheet.copyButton()->text(), QStringLiteral("Copy Link"));
        QCOMPARE(h.count("action.referral_link_shared"), 0);
        QVERIFY(sheet.openLinkInBrowser());
        sheet.emailLink();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.at(0).scheme(), QStringLiteral("https"));
        QCOMPARE(opened.at(1).scheme(), QStringLiteral("mailto"));
        // The mail carries the link itself as its body, unchanged after decoding.
        QCOMPARE(QUrlQuery(opened.at(1)).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
                 referrals.link()->url.toString());
        QCOMPARE(h.count("action.referral_link_shared"), 0); // sharing counts nothing
    }

    void shareOpensOnlyWebLinksInTheBrowser()
    {
        // Takes the place of the handler from init and gives every path the same answer, with a
        // link to a local file.
        m_server->setHandler([](const HttpRequest &) {
            return HttpResponse::json("{\"code\":\"c\",\"sig\":\"s\",\"url\":\"file:///etc/passwd\"}");
        });
        CommunityRig h(sharingOn());
        ReferralClient referrals(m_server->url());
        runToEnd(referrals.loadLink(QStringLiteral("D")));
        // The client does accept such a link, so it is the sheet that has to refuse to open it.
        QVERIFY(referrals.link());
        ShareView sheet(
            h.settings, h.counters, [] {}, referrals, h.identity);
        int opens = 0;
        // Counts the call and returns true; a count of zero then shows that the opener was not
        // reached, rather than that it failed.
        sheet.setUrlOpener([&](const QUrl &) { return ++opens, true; });
        QVERIFY(!sheet.openLinkInBrowser());
        QCOMPARE(opens, 0);
    }

    void shareLinkErrorOffersRetry()
    {
        // Set before the sheet is shown, so that the link and the numbers both fail.
        m_status = 503;
        CommunityRig h(sharingOn());
        ReferralClient referrals(m_server->url());
        FixedAppearance appearance;
        appearance.dark = true;
        ShareView sheet(
            h.settings, h.counters, [] {}, referrals, h.identity, &appearance);
        sheet.show();
        QTRY_VERIFY(shown(sheet.retryButton()));
        QVERIFY(labelWithText(sheet, ReferralClient::linkErrorText));
        QTRY_VERIFY(labelWithText(sheet, ReferralClient::statsErrorText)); // asked after the link
        KEEP_AND_AUDIT(sheet, QStringLiteral("share-error-dark"));
        // The retry finds a working server again, and the copy button takes the place of the
        // error.
        m_status = 200;
        QTest::mouseClick(sheet.retryButton(), Qt::LeftButton);
        QTRY_VERIFY(shown(sheet.copyButton()));
        QCOMPARE(m_server->requests().last().path(), QStringLiteral("/api/referrals/link")); // stats not reloaded
    }

    void shareSheetWithSharingOff()
    {
        CommunityRig h;
        Settings settings = h.settings.settings();
        settings.shareAnalytics = false;
        h.settings.setSettings(settings);
        ReferralClient referrals(m_server->url());
        FixedAppearance appearance;
        ShareView sheet(
            h.settings, h.counters, [] {}, referrals, h.identity, &appearance);
        sheet.show();
        // Lets work that the sheet has queued run for a few turns; a request started late would
        // otherwise slip past the check for none.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(labelWithText(sheet, QStringLiteral("Sharing is off")));
        QVERIFY(!shown(sheet.copyButton()));
        QCOMPARE(m_server->requests().size(), 0);
        KEEP_AND_AUDIT(sheet, QStringLiteral("share-off-light"));

        settings.shareAnalytics = true;
        h.settings.setSettings(settings);
        // The open sheet follows the setting: switching sharing on fetches the link without
        // opening the sheet again.
        QTRY_VERIFY(shown(sheet.copyButton()));
        QVERIFY(!labelWithText(sheet, QStringLiteral("Sharing is off")));
        settings.shareAnalytics = false;
        h.settings.setSettings(settings);
        // Checked without waiting, so the sheet has to change within setSettings itself.
        QVERIFY(labelWithText(sheet, QStringLiteral("Sharing is off")));
    }
};

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(WidgetTestCommunityViews)
#include "widget_test_community_views.moc"
