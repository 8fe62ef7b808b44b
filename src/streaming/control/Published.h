#pragma once

#include <utility>

namespace olvo {

// The setter of a published value of the live side's observable objects:
// assigns `value` to `field` and emits `changed` (with the new value, or
// with nothing for a signal without arguments) only when the two differ.
// True when it changed.
template <typename Object, typename T, typename Value, typename... Args>
bool publish(Object* object, T& field, Value&& value, void (Object::*changed)(Args...))
{
    if (field == value)
        return false;
    field = std::forward<Value>(value);
    if constexpr (sizeof...(Args) == 0)
        (object->*changed)();
    else
        (object->*changed)(field);
    return true;
}

} // namespace olvo
