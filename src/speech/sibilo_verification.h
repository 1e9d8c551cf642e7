#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <sys/types.h>

// File and address checks of the experimental engine's download. Every check answers by
// value and never throws; a file passes only when every step holds.

// A regular file owned by the current user with exactly `mode`, one link, a size in
// 1...maximum, unchanged while it is hashed, whose SHA-256 (lower-case hex) is `digest`.
bool verifyInstalledFile(const QString &path, const QString &digest, mode_t mode, qint64 maximum);

// The checks of a freshly downloaded file: regular, size in 1...maximum, the same file
// before and after opening, and the expected digest.
bool verifyDownloadedFile(const QString &path, const QString &digest, qint64 maximum);

// Redirects are followed only to the model repository's download hosts over plain https
// on the default port, without user information.
bool isAllowedRedirect(const QUrl &url);
QStringList allowedRedirectHosts();

// Two lower-case hex digits per byte.
QString sha256Hex(const QByteArray &digest);
