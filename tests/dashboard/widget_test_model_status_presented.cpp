// The speech model's download in Settings as assistive technology meets it: the status line is a
// progress bar whose value follows the download (told a few times a second, not once per report),
// and a failure or the model becoming ready is announced, wherever the focus is.
#include "core/ui/accessible_progress.h"
#include "dashboard/ui/settings_cards.h"
#include "dashboard/ui/settings_pane.h"
#include "speech/model_preparation_status.h"
#include "support/settings_pane_rig.h"
#include "support/ui/fixed_appearance.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QtTest>

#include <stdexcept>

namespace {

QStringList notices(const QWidget *window)
{
    QStringList names;
    for (const QWidget *notice : window->findChildren<QWidget *>(QStringLiteral("accessibleAnnouncement")))
        names << notice->accessibleName();
    return names;
}

void choose(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// The Settings pane, tall enough to show its whole speech model card.
struct ShownSettings {
    SettingsPaneRig rig;
    FixedAppearance appearance;
    SettingsPane pane{rig.parts(), &appearance, {}};

    ShownSettings()
    {
        pane.resize(720, 1600);
        pane.show();
    }
};

} // namespace

class WidgetTestModelStatusPresented : public QObject {
    Q_OBJECT

private slots:
    void theDownloadIsAProgressBarAndReadyIsAnnounced()
    {
        ShownSettings shown;
        SettingsPaneRig &rig = shown.rig;
        SettingsPane &pane = shown.pane;
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        TranscriptionCard *card = pane.transcriptionCard();

        // Twenty reports at once, as a fast download sends them.
        QList<QPair<qint64, qint64>> reports;
        for (int i = 1; i <= 20; ++i)
            reports.append({i * 5 - 1, 100});
        rig.models.setMissing({QStringLiteral("tiny")});
        rig.models.setProgress(reports);
        // The values told as the card follows the status (it heard each change first).
        QList<double> told;
        connect(&rig.preparation, &ModelPreparationStatus::messageChanged, this, [&] {
            const std::optional<double> value = AccessibleProgress::toldValue(card->statusText());
            if (value && (told.isEmpty() || told.constLast() != *value))
                told << *value;
        });
        choose(card->speechModelPicker(), QStringLiteral("Tiny — 78 MB"));
        QVERIFY(QTest::qWaitFor([&] { return card->statusText()->text() == ModelPreparationStatus::readyText(); }));

        QAccessibleInterface *line = QAccessible::queryAccessibleInterface(card->statusText());
        QVERIFY(line);
        QCOMPARE(line->role(), QAccessible::ProgressBar);
        QCOMPARE(line->text(QAccessible::Name), QStringLiteral("Model status"));
        QCOMPARE(line->text(QAccessible::Description), ModelPreparationStatus::readyText());
        QVERIFY(line->valueInterface());
        QCOMPARE(line->valueInterface()->maximumValue().toDouble(), 100.0);
        // The first share at once, the rest of the burst not one by one.
        QVERIFY(!told.isEmpty());
        QCOMPARE(told.first(), 4.0);
        QVERIFY2(told.size() <= 2, qPrintable(QString::number(told.size())));
        QTRY_COMPARE(notices(&pane), QStringList{ModelPreparationStatus::readyText()});

        // Nothing new, nothing said: waited past the gap a polite notice keeps after the last.
        card->speechModelPicker()->setFocus();
        QTest::qWait(900);
        QCOMPARE(notices(&pane), QStringList{ModelPreparationStatus::readyText()});
    }

    void aFailedDownloadIsAnnounced()
    {
        ShownSettings shown;
        SettingsPaneRig &rig = shown.rig;
        SettingsPane &pane = shown.pane;
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        TranscriptionCard *card = pane.transcriptionCard();
        rig.models.setMissing({QStringLiteral("tiny")});
        for (int i = 0; i < 2; ++i) // a failed transfer is tried once more
            rig.models.queueFailure(std::make_exception_ptr(std::runtime_error("Host not found")));
        choose(card->speechModelPicker(), QStringLiteral("Tiny — 78 MB"));
        QVERIFY2(QTest::qWaitFor([&] { return card->detailsRow()->isVisibleTo(card); }),
                 qPrintable(card->statusText()->text()));
        QTRY_COMPARE(notices(&pane).size(), 1);
        QVERIFY2(notices(&pane).constFirst().startsWith(card->statusText()->text() + QStringLiteral(". ")),
                 qPrintable(notices(&pane).constFirst()));
        QVERIFY(notices(&pane).constFirst().contains(QStringLiteral("Host not found")));
    }
};

QTEST_MAIN(WidgetTestModelStatusPresented)
#include "widget_test_model_status_presented.moc"
