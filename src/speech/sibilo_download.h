#pragma once

#include "core/async/cancellation_token.h"
#include "speech/sibilo_download_delegate.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <sys/types.h>

// Downloads `source`, checks it against `digest` (64 lower-case hex digits) and `maximum`,
// and installs it at `destination` with `mode`, never replacing anything that appeared there
// meanwhile. An already valid installed file is kept without downloading.
// Throws SibiloError(integrity), CancelledError (also when the size cap trips) and
// SpeechEngineError for transfer and file failures.
QCoro::Task<void> sibiloDownload(QUrl source, QString destination, QString digest, mode_t mode, qint64 maximum,
                                 DownloadProgress report, CancellationToken token = {},
                                 SibiloDownloadDelegate::RedirectRule allowRedirect = {});

// Moves `from` to `to` only when nothing exists at `to`. Returns 0 or an errno value.
int renameNoReplace(const QString &from, const QString &to);
