#pragma once

#include "speech/download_progress.h"

#include <QUrl>

#include <functional>

// The rules of one download of the experimental engine: which redirects are followed, the
// most bytes it may have, and where progress goes. Both values are required.
class SibiloDownloadDelegate {
public:
    using RedirectRule = std::function<bool(const QUrl &)>;

    SibiloDownloadDelegate(DownloadProgress report, qint64 maximum, RedirectRule allowRedirect = {});

    bool allowsRedirect(const QUrl &to) const;
    // False when the download must be cancelled (more bytes written or announced than the
    // maximum); otherwise reports and returns true. An unknown total (-1) never trips it.
    bool progress(qint64 written, qint64 expected) const;

private:
    DownloadProgress m_report;
    qint64 m_maximum;
    RedirectRule m_allowRedirect;
};
