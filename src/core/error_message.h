#pragma once

#include <QString>

#include <exception>

// The message a failure carries, for a log line or a detail shown under a failure's title.
QString describe(const std::exception_ptr &error);
