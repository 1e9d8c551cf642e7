/*
 * Drives dictation through a real custom shortcut: gsettings binds F9, gsd-media-keys carries it
 * out, and a remote keyboard taps it. setUp must succeed before any take; approveFirstPaste then
 * settles the desktop's permission by means of speak, which performs one take and returns the
 * active windows sampled meanwhile. Setup errors are kept in m_error, whereas takes report through
 * QtTest macros.
 */
#include "support/desktop/gnome_shortcut_take.h"

#include "dictation/app_controller.h"
#include "platform/dictation_command.h"
#include "support/desktop/atspi_test_reader.h"
#include "support/desktop/gnome_portal_dialog.h"
#include "support/desktop/held_key_take.h"
#include "support/desktop/test_microphone.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

// Serves both as the entry in the list of shortcuts and as the path in the schema argument, so the
// two cannot differ. A settings path must begin and end with a slash.
const QString customPath = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/vantelo/");

// True only for a normal exit with code 0 within 10 s; a gsettings that cannot be started also
// gives false.
bool gsettings(const QProcessEnvironment &environment, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("gsettings"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

GnomeShortcutTake::GnomeShortcutTake()
    : m_environment(QProcessEnvironment::systemEnvironment())
{
}

GnomeShortcutTake::~GnomeShortcutTake()
{
    // Asks politely first and kills after 5 s. The last wait collects the killed process, so that
    // none is still running when the QProcess member is destroyed.
    if (m_mediaKeys.state() != QProcess::NotRunning) {
        m_mediaKeys.terminate();
        if (!m_mediaKeys.waitForFinished(5000))
            m_mediaKeys.kill();
        m_mediaKeys.waitForFinished(5000);
    }
}

bool GnomeShortcutTake::setUp(const QString &stepProgram)
{
    return setUpCommand(QStringLiteral("%1 toggle").arg(stepProgram));
}

bool GnomeShortcutTake::setUpCommand(const QString &command)
{
    // Comes first, so that the channel is already listening when the shortcut's first step is
    // sent.
    if (!m_channel.listen()) {
        m_error = QStringLiteral("another Vantelo runs in this session");
        return false;
    }
    if (!m_keys.start()) {
        m_error = QStringLiteral("mutter's remote desktop: ") + m_keys.error();
        return false;
    }
    // This schema has no fixed path, so gsettings needs it written as schema:path.
    const QString schema
        = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:") + customPath;
    // The chain stops at the first setting that fails. All four are in place before gsd-media-keys
    // starts.
    if (!gsettings(m_environment,
                   {QStringLiteral("set"), QStringLiteral("org.gnome.settings-daemon.plugins.media-keys"),
                    QStringLiteral("custom-keybindings"), QStringLiteral("['%1']").arg(customPath)})
        || !gsettings(m_environment,
                      {QStringLiteral("set"), schema, QStringLiteral("name"), QStringLiteral("Vantelo dictation")})
        || !gsettings(m_environment, {QStringLiteral("set"), schema, QStringLiteral("command"), command})
        || !gsettings(m_environment,
                      {QStringLiteral("set"), schema, QStringLiteral("binding"), QStringLiteral("F9")})) {
        m_error = QStringLiteral("gsettings could not set the custom shortcut");
        return false;
    }
    m_mediaKeys.setProcessEnvironment(m_environment);
    m_mediaKeys.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_mediaKeys.start(QStringLiteral("/usr/libexec/gsd-media-keys"), {});
    if (!m_mediaKeys.waitForStarted(10000)) {
        m_error = QStringLiteral("gsd-media-keys did not start: ") + m_mediaKeys.errorString();
        return false;
    }
    // gsd-media-keys asks the shell for its grabs once it is up; until then F9 is an ordinary key.
    // Each tap is one toggle, so they stop at the first that arrives.
    QSignalSpy steps(&DictationCommandChannel::shared(), &DictationCommandChannel::received);
    QElapsedTimer waited;
    waited.start();
    // Taps F9, waits up to 1 s for a step and tries again for about 60 s; the wait returns early
    // when a step arrives.
    while (steps.isEmpty() && waited.elapsed() < 60000) {
        if (m_mediaKeys.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("gsd-media-keys ended (%1)").arg(m_mediaKeys.exitCode());
            return false;
        }
        if (!m_keys.tap(XKB_KEY_F9)) {
            m_error = m_keys.error();
            return false;
        }
        steps.wait(1000);
    }
    if (steps.isEmpty()) {
        m_error = QStringLiteral("F9 never ran the custom shortcut");
        return false;
    }
    // The outer constFirst is the first signal received, the inner one its first argument.
    if (steps.constFirst().constFirst().value<DictationCommand>() != DictationCommand::toggle) {
        m_error = QStringLiteral("the shortcut sent another step than toggle");
        return false;
    }
    return true;
}

// Printable Latin-1 characters have keysyms equal to their code, such as 0x61 for "a", so they
// need no table. After a failed tap, the characters before it have already been typed.
bool GnomeShortcutTake::type(const QString &text)
{
    for (const QChar c : text) {
        const int keysym = c == QLatin1Char(' ') ? XKB_KEY_space : int(c.unicode());
        if (!m_keys.tap(keysym))
            return false;
    }
    return true;
}

bool GnomeShortcutTake::control(char key)
{
    return m_keys.key(XKB_KEY_Control_L, true) && m_keys.tap(int(key)) && m_keys.key(XKB_KEY_Control_L, false);
}

QList<QList<pid_t>> GnomeShortcutTake::speak(AppController &controller, const QList<float> &samples, int holdMs)
{
    // Sampled from a process of its own: asked from here, the editor could be waiting for the
    // clipboard this process serves (a paste in progress) and both would wait for each other.
    QProcess sampler;
    sampler.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vantelo_test_active_windows"), {});
    // A failed check leaves only this lambda, so the sampler is still ended and its samples are
    // still returned.
    [&] {
        QVERIFY2(sampler.waitForStarted(10000), qPrintable(sampler.errorString()));
        QVERIFY2(m_keys.tap(XKB_KEY_F9), qPrintable(m_keys.error()));
        QTRY_VERIFY_WITH_TIMEOUT(controller.isRecording(), 10000);
        QVERIFY(TestMicrophone::playWhileHolding(samples, holdMs));
        // The second tap must wait for this, or the take could end before all samples had reached
        // the recording.
        QVERIFY(HeldKeyTake::heard(controller, samples));
        QVERIFY(controller.isRecording());
        QVERIFY2(m_keys.tap(XKB_KEY_F9), qPrintable(m_keys.error()));
        // The second tap ends the take, not the length of the recording.
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isRecording(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 20000);
    }();
    // Ends the sampler's input before waiting for it to exit; its output is read only after that.
    sampler.closeWriteChannel();
    sampler.waitForFinished(10000);
    QList<QList<pid_t>> active;
    for (const QByteArray &line : sampler.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("ACTIVE"))
            continue;
        QList<pid_t> sample;
        // "ACTIVE 12 40" leaves " 12 40", whose empty first piece is dropped, giving {12, 40}. A
        // bare "ACTIVE" is kept as an empty sample: no window was active then.
        for (const QByteArray &pid : line.mid(6).split(' ')) {
            if (!pid.isEmpty())
                sample << pid_t(pid.toInt());
        }
        active << sample;
    }
    return active;
}

namespace {

// What the program said of the desktop's answer to its request to type.
enum class TypingAnswer { none, allowed, failed };
// Kept at namespace scope because a Qt message handler is a plain function and cannot carry state
// of its own.
TypingAnswer typingAnswer = TypingAnswer::none;
QtMessageHandler previousHandler = nullptr;

// Recognises the answer by the wording of the log messages, so a change to those texts must be
// made here too. Other messages leave the answer as it was, and all are passed on to the earlier
// handler, if there was one.
void noteTypingAnswer(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("allows Vantelo to type")))
        typingAnswer = TypingAnswer::allowed;
    else if (message.contains(QLatin1String("remote-control portal failed")))
        typingAnswer = TypingAnswer::failed;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

void GnomeShortcutTake::approveFirstPaste(AppController &controller, pid_t editor)
{
    // GNOME 43's dialog now and then ends the request in failure although Share was pressed (the
    // portal's "other" answer); the program then asks again at the next paste, as a user would
    // see, so the approval is given again, a few times at most.
    previousHandler = qInstallMessageHandler(noteTypingAnswer);
    // The checks below can return from the middle of this function; the guard puts the earlier
    // handler back on each of those ways out.
    const auto restore = qScopeGuard([] { qInstallMessageHandler(previousHandler); });
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Cleared for each attempt, or the failure noted in the last one would satisfy the wait
        // below at once.
        typingAnswer = TypingAnswer::none;
        speak(controller, TestMicrophone::tone(1.2), 1700);
        // speak returns only when the take's work has ended, so the dialog is answered after the
        // take and not during it.
        QVERIFY(GnomePortalDialog::answer(true));
        QTRY_VERIFY_WITH_TIMEOUT(AtspiTestReader::activeWindowProcesses() == QList<pid_t>{editor}, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(typingAnswer != TypingAnswer::none, 15000);
        // Only an approval ends the loop early; a noted failure leads to another take, three in
        // all.
        if (typingAnswer == TypingAnswer::allowed)
            return;
        qWarning("the desktop's approval failed; asking again");
    }
    QFAIL("the desktop's remote-control portal failed after every approval");
}
