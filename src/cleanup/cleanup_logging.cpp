/*
 * Defines the logging category that the cleanup code shares.
 */
#include "cleanup/cleanup_logging.h"

VNT_LOGGING_CATEGORY(lcCleanup, "cleanup")
