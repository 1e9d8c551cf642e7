/*
 * Applies the limits of one transfer, with isAllowedRedirect standing in when no redirect rule is
 * given.
 */
#include "speech/sibilo_download_delegate.h"

#include "speech/sibilo_verification.h"

SibiloDownloadDelegate::SibiloDownloadDelegate(DownloadProgress report, qint64 maximum, RedirectRule allowRedirect)
    : m_report(std::move(report))
    , m_maximum(maximum)
    , m_allowRedirect(allowRedirect ? std::move(allowRedirect) : RedirectRule(isAllowedRedirect))
{
}

bool SibiloDownloadDelegate::allowsRedirect(const QUrl &to) const
{
    return m_allowRedirect(to);
}

bool SibiloDownloadDelegate::progress(qint64 written, qint64 expected) const
{
    // A size equal to the maximum still passes; counts above it are never reported.
    if (written > m_maximum || expected > m_maximum)
        return false;
    if (m_report)
        m_report(written, expected);
    return true;
}
