// What Home tells about the data folder: files found damaged at start, with where each copy was
// kept, until the user dismisses them, and a folder that cannot be written.
#include "dashboard/ui/dashboard_view.h"
#include "settings/dictionary_store.h"
#include "settings/snippet_store.h"
#include "settings/storage_notices.h"
#include "support/dashboard_rig.h"
#include "support/fake_dictation_pasteboard.h"
#include "support/file_bytes.h"
#include "support/ui/fixed_appearance.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// Each test puts a data folder into a chosen state and reads what the home pane then says about
// it. Dashboard opens a shown view over a rig's sources and finds banners in it by object name,
// with null meaning the banner is absent. The link between folder and view is the process-wide
// StorageNotices instance, which is reset before each test. The first test builds the stores
// before the view, so the notice is already waiting when the view opens; the second opens the view
// first, so its banner has to come and go while the view is on screen.
struct Dashboard {
    explicit Dashboard(DashboardRig &r)
    {
        DashboardView::Services services;
        services.appearance = &appearance;
        services.pasteboard = &pasteboard;
        services.trayIconVisible = [] { return true; };
        view = std::make_unique<DashboardView>(r.sources(), std::move(services));
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }
    static void settle()
    {
        // Handling one event can post another, so one pass may not be enough; the fixed count
        // keeps this from looping endlessly.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // processEvents can leave deferred deletions queued, and a widget given to deleteLater
        // would then still be found by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QWidget *banner(const char *name) const
    {
        return view->currentPane()->findChild<QWidget *>(QString::fromLatin1(name));
    }
    // Saved for review when VANTELO_SCREENSHOTS names a folder.
    void grab(const QString &name) const
    {
        settle();
        const QString dir = qEnvironmentVariable("VANTELO_SCREENSHOTS");
        if (!dir.isEmpty())
            view->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // Gathers labels at any depth, so callers need not know the layout. Labels are joined by a
    // line break, so a phrase split over two labels does not match.
    static QString texts(QWidget *widget)
    {
        QStringList all;
        for (QLabel *label : widget->findChildren<QLabel *>())
            all << label->text();
        return all.join(QLatin1Char('\n'));
    }

    // Members are destroyed in reverse order: the view goes first, while the pasteboard and
    // appearance it was given pointers to still exist.
    FakeDictationPasteboard pasteboard;
    FixedAppearance appearance;
    std::unique_ptr<DashboardView> view;
};

} // namespace

class WidgetTestStorageNotices : public QObject {
    Q_OBJECT

private slots:
    void init() { StorageNotices::instance().reset(); }

    void damagedFilesAreToldOnHomeUntilDismissed()
    {
        DashboardRig r;
        // Two kinds of damage: the dictionary breaks off and does not parse, while the snippets
        // are valid JSON but an object, which is expected to count as unreadable too.
        putFile(r.dataFolder() + QStringLiteral("/dictionary.json"), "[{\"word\":");
        putFile(r.dataFolder() + QStringLiteral("/snippets.json"), "{}");
        // Read as start-up reads them.
        DictionaryStore dictionary(r.dataFolder());
        SnippetStore snippets(r.dataFolder());
        const QStringList copies = QDir(r.dataFolder()).entryList({QStringLiteral("*.unreadable-*")});
        QCOMPARE(copies.size(), 2);

        Dashboard d(r);
        QWidget *banner = d.banner("damagedFilesBanner");
        QVERIFY(banner);
        const QString told = Dashboard::texts(banner);
        QVERIFY2(told.contains(QStringLiteral("Some files of yours could not be read.")), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("dictionary.json could not be read, so your dictionary starts empty.")),
                 qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("snippets.json could not be read, so your snippets start empty.")),
                 qPrintable(told));
        for (const QString &copy : copies)
            QVERIFY2(told.contains(QDir::toNativeSeparators(r.dataFolder() + QLatin1Char('/') + copy)),
                     qPrintable(told));
        // The settings file is told in the welcome window, not here.
        QVERIFY(!told.contains(QStringLiteral("settings.json")));

        d.grab(QStringLiteral("home-damaged-files"));
        auto *dismiss = banner->findChild<QPushButton *>(QStringLiteral("dismissDamagedFiles"));
        QVERIFY(dismiss);
        dismiss->click();
        // The banner is looked up afresh on each try, because the old pointer may dangle once the
        // banner is removed.
        QTRY_VERIFY(!d.banner("damagedFilesBanner"));
        // Told once: a later start finds the copies beside the files and says nothing more.
        DictionaryStore again(r.dataFolder());
        // An absence cannot be waited for, so pending events run first to give an unwanted banner
        // its chance to appear.
        Dashboard::settle();
        QVERIFY(!d.banner("damagedFilesBanner"));
    }

    void anUnwritableDataFolderIsToldOnHome()
    {
        DashboardRig r;
        Dashboard d(r);
        QVERIFY(!d.banner("dataFolderUnwritableBanner"));
        // Nothing creates this subfolder, so the check fails without any change to permissions.
        const QString gone = r.dataFolder() + QStringLiteral("/gone");
        StorageNotices::instance().checkWritable(gone);
        QTRY_VERIFY(d.banner("dataFolderUnwritableBanner"));
        d.grab(QStringLiteral("home-data-folder-unwritable"));
        const QString told = Dashboard::texts(d.banner("dataFolderUnwritableBanner"));
        QVERIFY2(told.contains(QStringLiteral("its data folder cannot be written")), qPrintable(told));
        QVERIFY2(told.contains(gone + QStringLiteral(" is read-only or not yours to write")), qPrintable(told));
        // The same check on the folder that does exist withdraws the notice; no dismissal is
        // needed.
        StorageNotices::instance().checkWritable(r.dataFolder());
        QTRY_VERIFY(!d.banner("dataFolderUnwritableBanner"));
    }
};

QTEST_MAIN(WidgetTestStorageNotices)
#include "widget_test_storage_notices.moc"
