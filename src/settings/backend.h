#pragma once

#include "core/raw_value.h"

// The AI cleanup provider. The raw value is also the account name of its API key.
enum class Backend {
    openrouter,
    openai,
    anthropic,
    groq,
    ollama,
    onDevice,
    none,
};

template <>
struct RawValueTable<Backend> {
    static constexpr std::array<RawValueEntry<Backend>, 7> entries{{
        {Backend::openrouter, u"openrouter"},
        {Backend::openai, u"openai"},
        {Backend::anthropic, u"anthropic"},
        {Backend::groq, u"groq"},
        {Backend::ollama, u"ollama"},
        {Backend::onDevice, u"onDevice"},
        {Backend::none, u"none"},
    }};
};
