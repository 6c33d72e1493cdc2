#pragma once

// Reading members of the renderer's JSON files: enums stored as names, and integers narrowed
// without overflow. Include from .cpp files only (it brings in the whole JSON library).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

namespace Vexel::json_members {

template <typename E> struct NamedValue {
    E value;
    const char *name;
};

// A name that is none of the table's gives the first value.
template <typename E, size_t N> E fromName(const NamedValue<E> (&table)[N], std::string_view name) {
    for (const NamedValue<E> &entry : table) {
        if (name == entry.name) {
            return entry.value;
        }
    }
    return table[0].value;
}

// A value outside the table gives the first name.
template <typename E, size_t N> const char *toName(const NamedValue<E> (&table)[N], E value) {
    for (const NamedValue<E> &entry : table) {
        if (entry.value == value) {
            return entry.name;
        }
    }
    return table[0].name;
}

// An enum member: a string goes through the name table; any other JSON value gives the first name.
template <typename E, size_t N> E readEnum(const nlohmann::json &object, const char *key, E fallback,
                                           const NamedValue<E> (&table)[N]) {
    const auto member = object.find(key);
    if (member == object.end()) {
        return fallback;
    }
    if (!member->is_string()) {
        return table[0].value;
    }
    return fromName(table, member->get_ref<const std::string &>());
}

// An integer member, read wide and clamped to the range of T before narrowing, so that a float or
// a huge integer cannot overflow the conversion. Booleans convert as 0 and 1; other types fail.
template <typename T> T readInteger(const nlohmann::json &object, const char *key, T fallback) {
    const auto member = object.find(key);
    if (member == object.end()) {
        return fallback;
    }
    constexpr T Low = std::numeric_limits<T>::min();
    constexpr T High = std::numeric_limits<T>::max();
    switch (member->type()) {
    case nlohmann::json::value_t::number_float: {
        const double value = member->get<double>();
        if (!(value >= double(Low))) {
            return Low; // NaN cannot come from JSON text, but is kept well-defined
        }
        if (value >= double(High)) {
            return High;
        }
        return T(value);
    }
    case nlohmann::json::value_t::number_unsigned: {
        const uint64_t value = member->get<uint64_t>();
        return value > uint64_t(High) ? High : T(value);
    }
    case nlohmann::json::value_t::number_integer: {
        const int64_t value = member->get<int64_t>();
        if (value < int64_t(Low)) {
            return Low;
        }
        return value > 0 && uint64_t(value) > uint64_t(High) ? High : T(value);
    }
    default:
        // Booleans convert; strings, null, arrays and objects raise the library's type error.
        return member->get<T>();
    }
}

} // namespace Vexel::json_members
