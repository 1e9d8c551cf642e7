#pragma once

#include "core/async/cancellation_token.h"
#include "dictation/dictation_destination.h"
#include "dictation/result_notice.h"
#include "platform/desktop_capabilities.h"
#include "platform/paste_keystroke.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>

class Clock;
class DictationPasteboard;
class HistoryStore;

// Brings a take's text to where it was spoken for: pastes it into the destination's field,
// keeps it on the clipboard when the user wants that, or leaves it for Review results, and
// says which in the result's notice. Only one paste owns the clipboard at a time. A pasted take
// is in the history from just before its paste until the take is committed or retracted.
class DictationDelivery : public QObject {
    Q_OBJECT

public:
    struct Parts {
        DictationPasteboard &pasteboard;
        // Sends the paste shortcut; delivery sends it, not the clipboard.
        PasteKeystroke keystroke;
        const DestinationProbes &probes;
        Clock &clock;
        HistoryStore &history;
        DictationMechanisms::Paste pasteRoute;
        // Cancelled when the owner ends: waits that a cancelled delivery sits out end then.
        CancellationToken lifetime;
        // Whether the user refused the desktop's question whether Vantelo may type.
        std::function<bool()> typingRefused;
    };

    // One take's delivery: what the take's settings asked at the press, and two questions asked
    // again along the way.
    struct Request {
        QUuid takeId;
        bool autoPaste = false;
        bool copyAtPress = false;
        // The take is still the one the user waits for.
        std::function<bool()> live;
        // The user wants dictation kept on the clipboard now.
        std::function<bool()> copyNow;
    };

    struct Result {
        ResultNotice::Outcome outcome = ResultNotice::Outcome::untouched;
        DestinationFailure failure = DestinationFailure::targetChanged;
        bool copied = false;
        // The label with what happened to the text ("… · Copied").
        QString notice;

        bool pasted() const { return outcome == ResultNotice::Outcome::dispatched; }
        bool delivered() const { return pasted() || copied; }
    };

    explicit DictationDelivery(Parts parts, QObject *parent = nullptr);

    QCoro::Task<Result> deliver(QString text, Request request, DictationDestination destination, QString label);

    // True while a paste owns the clipboard, its settling included.
    bool isBusy() const { return m_busy; }

    // Takes back the history entry of a take recorded before a paste that did not happen after all.
    void retractRecorded(const QUuid &takeId);
    // Forgets the take's entry (it stays in the history); whether it had been recorded before its paste.
    bool forgetRecorded(const QUuid &takeId);

private:
    enum class PasteResult { dispatched, untouched, refused };
    struct PasteOutcome {
        PasteResult result = PasteResult::untouched;
        DestinationFailure failure = DestinationFailure::targetChanged;
        bool keptOnClipboard = false;
    };
    QCoro::Task<PasteOutcome> pasteFlow(QString text, Request request, DictationDestination destination,
                                        bool copyWanted);
    // Puts the take into the history and waits (a second at most) until its files are written
    // or could not be: a paste that follows survives any kill, and its notice can tell whether
    // the history was saved.
    QCoro::Task<> recordBeforePaste(QUuid takeId, QString text, QString appName);

    Parts m_parts;
    bool m_busy = false;
    // Takes recorded in the history before their paste, and their entries.
    QMap<QUuid, QUuid> m_recordedTakes;
};
