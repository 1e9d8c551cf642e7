#pragma once

#include "cleanup/openai_compatible_cleanup.h"

// The key-and-model probe for one cloud backend: none when accepted, else the refusal.
// `model` is the trimmed override (empty: the backend's default). Never throws.
QCoro::Task<std::optional<RewriteFailure>> checkCleanupAccess(Backend backend, QString apiKey, QString model,
                                                              HttpTransport transport, CancellationToken token = {},
                                                              CloudProviderOptions options = {});
