#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <span>

// Enumerations that are persisted or sent carry a fixed text "raw value".
// Each such enumeration provides a table of {case, raw value} in declaration order and
// specialises RawValueTable; the helpers below then give creation from a raw value
// (exact, case-sensitive), the raw value of a case, and the list of all cases.

template <typename E>
struct RawValueEntry {
    E value;
    const char16_t *raw;
};

template <typename E>
struct RawValueTable; // specialise with: static constexpr std::array entries = {...};

template <typename E>
QString toRaw(E value)
{
    for (const auto &entry : RawValueTable<E>::entries) {
        if (entry.value == value)
            return QString::fromUtf16(entry.raw);
    }
    return {};
}

template <typename E>
std::optional<E> fromRaw(QStringView raw)
{
    for (const auto &entry : RawValueTable<E>::entries) {
        if (raw == QStringView(entry.raw))
            return entry.value;
    }
    return std::nullopt;
}

template <typename E>
auto allCases()
{
    constexpr auto &entries = RawValueTable<E>::entries;
    std::array<E, entries.size()> cases{};
    for (std::size_t i = 0; i < entries.size(); ++i)
        cases[i] = entries[i].value;
    return cases;
}
