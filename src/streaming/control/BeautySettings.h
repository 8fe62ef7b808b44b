#pragma once

#include <QByteArray>

#include <optional>

namespace olvo {

// The strengths of the two face effects of the live picture, each 0…1 as
// the face-effects sheet sets them; a strength of 0.01 or less is off.
// Stored whole as JSON text under "olvo.live.beauty".
struct BeautySettings {
    double smoothing = 0;
    double teethWhitening = 0;

    bool operator==(const BeautySettings&) const = default;

    static constexpr char storageKey[] = "olvo.live.beauty";
    // A strength above this counts as on.
    static constexpr double onThreshold = 0.01;

    static bool isOn(double strength) { return strength > onThreshold; }
    bool anyOn() const { return isOn(smoothing) || isOn(teethWhitening); }

    // The stored settings, or both strengths 0 when nothing or nothing valid
    // is stored. Never fails; writes nothing.
    static BeautySettings load();
    // Writes the settings under storageKey; an encoding failure (a strength
    // that is not finite) writes nothing.
    void save() const;

    // {"smoothing": s, "teethWhitening": t}. Throws DocumentError for a
    // number that is not finite.
    QByteArray toJson() const;
    // Both keys are needed, each a finite number; otherwise none.
    static std::optional<BeautySettings> fromJson(const QByteArray& json);
};

} // namespace olvo
