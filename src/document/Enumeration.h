#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace olvo {

// Every document enumeration specialises EnumCases with its cases in their
// fixed order and their raw string values:
//
//   template <> struct EnumCases<Easing> {
//       static constexpr std::array<std::pair<Easing, std::string_view>, 5> cases{{...}};
//   };
//
// The order is part of the file format and of what reaches the GPU (a case's
// number is its position).
template <typename E>
struct EnumCases;

template <typename E>
constexpr auto allCases()
{
    std::array<E, EnumCases<E>::cases.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = EnumCases<E>::cases[i].first;
    return out;
}

template <typename E>
constexpr std::string_view rawValueView(E value)
{
    for (const auto& [c, raw] : EnumCases<E>::cases) {
        if (c == value)
            return raw;
    }
    return {};
}

template <typename E>
QString rawValue(E value)
{
    const std::string_view raw = rawValueView(value);
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

// Exact, letter-case-sensitive match of one raw value.
template <typename E>
constexpr std::optional<E> fromRawValue(std::string_view raw)
{
    for (const auto& [c, r] : EnumCases<E>::cases) {
        if (r == raw)
            return c;
    }
    return std::nullopt;
}

template <typename E>
std::optional<E> fromRawValue(const QString& raw)
{
    const QByteArray utf8 = raw.toUtf8();
    return fromRawValue<E>(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

// The position of a case in its enumeration, counted from 0.
template <typename E>
constexpr int caseIndex(E value)
{
    for (std::size_t i = 0; i < EnumCases<E>::cases.size(); ++i) {
        if (EnumCases<E>::cases[i].first == value)
            return int(i);
    }
    return -1;
}

} // namespace olvo
