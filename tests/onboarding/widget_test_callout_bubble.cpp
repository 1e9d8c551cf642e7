#include "onboarding/ui/callout_bubble.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include <limits>

namespace {

// The outline's highest point: the arrow's tip.
QPointF tipOf(const QPainterPath &path)
{
    QPointF tip(0, std::numeric_limits<double>::max());
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.y < tip.y())
            tip = QPointF(element.x, element.y);
    }
    return tip;
}

} // namespace

class TestCalloutBubble : public QObject {
    Q_OBJECT

private slots:
    void arrowStaysClearOfTheCorners()
    {
        const QRectF frame(0, 0, 200, 40);
        // Wanted far right: the tip stops radius 9 + 8 short of the body's right edge.
        const QPainterPath right = calloutShape(frame, 500, 0);
        QCOMPARE(tipOf(right), QPointF(200 - 17, 0));
        // Wanted far left: radius 9 + 8 in from the body's left edge.
        const QPainterPath left = calloutShape(frame, -50, 0);
        QCOMPARE(tipOf(left), QPointF(17, 0));
        // Wanted in the middle: exactly there.
        QCOMPARE(tipOf(calloutShape(frame, 120, 0)), QPointF(120, 0));
        // The body spans the frame below the arrow room.
        QVERIFY(right.contains(QPointF(100, 20)));
        QVERIFY(!right.contains(QPointF(100, 3)));
        // Inset 0.5: the tip is half a point below the top.
        const QPainterPath inset = calloutShape(frame, 100, 0.5);
        QCOMPARE(inset.boundingRect().top(), 0.5);
        QCOMPARE(calloutShape(frame, 100, 0).boundingRect().top(), 0.0);
    }

    void presentingTwiceLeavesOneBubblePushedFromTheEdge()
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        const QRect visible = screen->availableGeometry();
        const QRect anchor(visible.right() - 10, visible.top(), 20, 20);
        QVERIFY(CalloutBubble::presentAt(anchor));
        QPointer<CalloutBubble> first = CalloutBubble::shown();
        QVERIFY(CalloutBubble::presentAt(anchor));
        QVERIFY(CalloutBubble::shown() != first.data());
        QTRY_VERIFY(first.isNull());
        CalloutBubble *bubble = CalloutBubble::shown();
        QCOMPARE(bubble->geometry().right() + 1, visible.right() + 1 - 8);
        QVERIFY(bubble->arrowX() > bubble->width() / 2.0);
        QVERIFY(bubble->testAttribute(Qt::WA_TransparentForMouseEvents));
        CalloutBubble::dismiss();
        QVERIFY(!CalloutBubble::shown());
        QVERIFY(!CalloutBubble::presentAt(QRect(-10000, -10000, 5, 5)));
    }

    void noTrayNoAnchor()
    {
        QVERIFY(!statusItemAnchorFrame(nullptr));
        QCOMPARE(CalloutBubble::text(), QStringLiteral("Here \u2014 this little waveform."));
    }
};

QTEST_MAIN(TestCalloutBubble)
#include "widget_test_callout_bubble.moc"
