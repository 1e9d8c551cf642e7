#pragma once

#include "cleanup/rewrite_failure.h"

#include <QByteArray>

// Sorts a refused provider request into a failure from its HTTP status and the error code in
// its JSON body ({"error": {"code": …}} or {"error": {"type": …}}).
RewriteFailure classifyProviderHTTPFailure(int status, const QByteArray &body);
