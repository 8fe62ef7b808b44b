#include "document/Animated.h"

#include "document/JsonValues.h"
#include "document/Project.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace olvo {

double easingCurve(Easing easing, double u)
{
    switch (easing) {
    case Easing::linear:
        return u;
    case Easing::easeIn:
        return u * u;
    case Easing::easeOut:
        return 1 - (1 - u) * (1 - u);
    case Easing::easeInOut:
        return u < 0.5 ? 2 * u * u : 1 - (2 - 2 * u) * (2 - 2 * u) / 2;
    case Easing::hold:
        return 0;
    }
    return u;
}

template <typename T>
T Animated<T>::value(double time) const
{
    if (keyframes.isEmpty())
        return base;

    // Evaluation never trusts the stored order: sort a copy (stable, so that
    // keyframes at the same time keep their stored order).
    QVarLengthArray<const Keyframe<T>*, 16> sorted;
    sorted.reserve(keyframes.size());
    for (const auto& keyframe : keyframes)
        sorted.push_back(&keyframe);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Keyframe<T>* a, const Keyframe<T>* b) { return a->time < b->time; });

    const Keyframe<T>& first = *sorted.front();
    const Keyframe<T>& last = *sorted.back();
    if (first.time >= time)
        return first.value;
    if (time >= last.time)
        return last.value;

    for (qsizetype i = 0; i + 1 < sorted.size(); ++i) {
        const Keyframe<T>& a = *sorted[i];
        const Keyframe<T>& b = *sorted[i + 1];
        if (a.time <= time && time <= b.time) {
            const double span = b.time - a.time;
            if (span > 0) {
                const double u = (time - a.time) / span;
                return interpolate(a.value, b.value, easingCurve(a.easing, u));
            }
            return b.value;
        }
    }
    return last.value;
}

template <typename T>
void Animated<T>::setKeyframe(const T& newValue, double time)
{
    for (auto& keyframe : keyframes) {
        if (std::fabs(keyframe.time - time) < kKeyframeTimeTolerance) {
            keyframe.value = newValue;
            return;
        }
    }
    Keyframe<T> keyframe;
    keyframe.time = time;
    keyframe.value = newValue;
    keyframes.append(keyframe);
    std::stable_sort(keyframes.begin(), keyframes.end(),
                     [](const Keyframe<T>& a, const Keyframe<T>& b) { return a.time < b.time; });
}

template <typename T>
void Animated<T>::removeKeyframes(double time)
{
    keyframes.removeIf([time](const Keyframe<T>& keyframe) {
        return std::fabs(keyframe.time - time) < kKeyframeTimeTolerance;
    });
}

template <typename T>
nlohmann::json Animated<T>::encodeJSON() const
{
    json::requireWritableLength(keyframes.size(), "keyframes", Project::maxKeyframes);
    auto list = nlohmann::json::array();
    for (const auto& keyframe : keyframes) {
        nlohmann::json object = nlohmann::json::object();
        object["id"] = json::writeUuid(keyframe.id);
        object["time"] = json::writeNumber(keyframe.time);
        object["value"] = json::ValueJson<T>::write(keyframe.value);
        object["easing"] = json::writeEnum(keyframe.easing);
        list.push_back(std::move(object));
    }
    nlohmann::json object = nlohmann::json::object();
    object["base"] = json::ValueJson<T>::write(base);
    object["keyframes"] = std::move(list);
    return object;
}

template <typename T>
Animated<T> Animated<T>::decodeJSON(const nlohmann::json& object)
{
    using json::member;
    json::requireObject(object, "animated value");
    Animated<T> animated;
    const auto base = json::ValueJson<T>::read(member(object, "base"));
    if (!base)
        throw DocumentError(DocumentError::Kind::badMember, QStringLiteral("base"));
    animated.base = *base;

    const nlohmann::json* list = member(object, "keyframes");
    if (!list || !list->is_array())
        throw DocumentError(DocumentError::Kind::badMember, QStringLiteral("keyframes"));
    json::requireListLength(*list, "keyframes", Project::maxKeyframes);
    animated.keyframes.reserve(qsizetype(list->size()));
    for (const auto& element : *list) {
        if (!element.is_object())
            throw DocumentError(DocumentError::Kind::badMember, QStringLiteral("keyframe"));
        const auto id = json::readUuid(member(element, "id"));
        const auto time = json::readNumber(member(element, "time"));
        const auto value = json::ValueJson<T>::read(member(element, "value"));
        const auto easing = json::readEnum<Easing>(member(element, "easing"));
        if (!id || !time || !value || !easing)
            throw DocumentError(DocumentError::Kind::badMember, QStringLiteral("keyframe"));
        animated.keyframes.append(Keyframe<T>{*id, *time, *value, *easing});
    }
    return animated;
}

template struct Animated<double>;
template struct Animated<Point>;
template struct Animated<Size>;

} // namespace olvo
