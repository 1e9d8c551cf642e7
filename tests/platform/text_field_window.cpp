// A small window with one text field, for desktop tests: it reports what the field holds on
// stdout ("TEXT <base64>") and can own or print the clipboard.
//   vantelo_test_text_field [--title T] [--password] [--in-view]   show the field, focused; in a
//       view whose focus goes to the field (as an editor's view hands it to its text area)
//   vantelo_test_text_field --own-clipboard TEXT TYPE DATA   put TEXT and TYPE=DATA on the clipboard
//   vantelo_test_text_field --print-clipboard TYPE...   print each type's bytes ("DATA <type> <base64>")
// It quits when its standard input closes.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

static void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int main(int argc, char *argv[])
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("e2e-target"));
    const QStringList args = QApplication::arguments().mid(1);

    QSocketNotifier stdinWatch(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinWatch, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0)
            QApplication::quit();
    });

    if (args.value(0) == QLatin1String("--print-clipboard")) {
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        for (const QString &type : args.mid(1))
            say("DATA " + type.toUtf8() + ' ' + (mime ? mime->data(type).toBase64() : QByteArray()));
        say("FORMATS " + (mime ? mime->formats().join(QLatin1Char(' ')).toUtf8() : QByteArray()));
        return 0;
    }
    if (args.value(0) == QLatin1String("--own-clipboard") && args.size() >= 4) {
        auto *mime = new QMimeData;
        mime->setText(args[1]);
        mime->setData(args[2], args[3].toUtf8());
        QApplication::clipboard()->setMimeData(mime);
        say("OWNED");
        return QApplication::exec();
    }

    // The application id a desktop names the window by (X11 property, Wayland app_id).
    if (const qsizetype at = args.indexOf(QLatin1String("--app-id")); at >= 0)
        QGuiApplication::setDesktopFileName(args.value(at + 1));
    QWidget window;
    window.setWindowTitle(args.contains(QLatin1String("--title"))
                              ? args.value(args.indexOf(QLatin1String("--title")) + 1)
                              : QStringLiteral("Vantelo test field"));
    auto *layout = new QVBoxLayout(&window);
    QWidget *holder = &window;
    if (args.contains(QLatin1String("--in-view"))) {
        // Qt says the view is focused as well, while its focus proxy has the focus.
        holder = new QWidget(&window);
        holder->setFocusPolicy(Qt::StrongFocus);
        holder->setAccessibleName(QStringLiteral("editor view"));
        layout->addWidget(holder);
    }
    auto *field = new QLineEdit(holder);
    field->setAccessibleName(QStringLiteral("target field"));
    if (args.contains(QLatin1String("--password")))
        field->setEchoMode(QLineEdit::Password);
    if (holder != &window) {
        auto *inner = new QVBoxLayout(holder);
        inner->addWidget(field);
        holder->setFocusProxy(field);
    } else {
        layout->addWidget(field);
    }
    window.resize(400, 80);
    QObject::connect(field, &QLineEdit::textChanged, &app,
                     [](const QString &text) { say("TEXT " + text.toUtf8().toBase64()); });
    window.show();
    window.activateWindow();
    field->setFocus();
    QTimer::singleShot(300, &app, [&] { say("READY " + QByteArray::number(QApplication::applicationPid())); });
    return QApplication::exec();
}
