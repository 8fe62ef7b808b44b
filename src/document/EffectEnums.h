/*
 * Gives masks, blending, transitions and voice effects their enumerations, each paired with an
 * EnumCases table of raw strings. The templates in Enumeration.h read only these tables: rawValue
 * turns a case into its string, fromRawValue turns a string back into a case, and caseIndex
 * returns the row's position, not the enumerator's own value. A new enumerator therefore needs its
 * row added with it, at the same place in the order.
 */
#pragma once

#include "document/Enumeration.h"

namespace olvo {

// The case order of these enumerations is part of the file format, and the
// position of a case is the number the compositor receives.

enum class MaskShape { none, linear, mirror, circle, rectangle, heart, star };

template <>
struct EnumCases<MaskShape> {
    // The size is written out by hand: a row too many does not compile, but a row too few leaves a
    // trailing entry of none with an empty string, which allCases would list as a second none.
    static constexpr std::array<std::pair<MaskShape, std::string_view>, 7> cases{{
        {MaskShape::none, "none"},
        {MaskShape::linear, "linear"},
        {MaskShape::mirror, "mirror"},
        {MaskShape::circle, "circle"},
        {MaskShape::rectangle, "rectangle"},
        {MaskShape::heart, "heart"},
        {MaskShape::star, "star"},
    }};
};

enum class BlendMode { normal, screen, multiply, overlay, add, difference };

template <>
struct EnumCases<BlendMode> {
    static constexpr std::array<std::pair<BlendMode, std::string_view>, 6> cases{{
        {BlendMode::normal, "normal"},
        {BlendMode::screen, "screen"},
        {BlendMode::multiply, "multiply"},
        {BlendMode::overlay, "overlay"},
        {BlendMode::add, "add"},
        {BlendMode::difference, "difference"},
    }};
};

enum class TransitionKind { none, dissolve, whipPan, zoomBlur, glitch, slideLeft, slideUp };

template <>
struct EnumCases<TransitionKind> {
    // caseIndex counts these rows from 0, so dissolve gives 1 and slideUp gives 6.
    static constexpr std::array<std::pair<TransitionKind, std::string_view>, 7> cases{{
        {TransitionKind::none, "none"},
        {TransitionKind::dissolve, "dissolve"},
        {TransitionKind::whipPan, "whipPan"},
        {TransitionKind::zoomBlur, "zoomBlur"},
        {TransitionKind::glitch, "glitch"},
        {TransitionKind::slideLeft, "slideLeft"},
        {TransitionKind::slideUp, "slideUp"},
    }};
};

enum class VoiceEffect { none, chipmunk, deepVoice, robot, echo, megaphone, helium, giant };

template <>
struct EnumCases<VoiceEffect> {
    static constexpr std::array<std::pair<VoiceEffect, std::string_view>, 8> cases{{
        {VoiceEffect::none, "none"},
        {VoiceEffect::chipmunk, "chipmunk"},
        {VoiceEffect::deepVoice, "deepVoice"},
        {VoiceEffect::robot, "robot"},
        {VoiceEffect::echo, "echo"},
        {VoiceEffect::megaphone, "megaphone"},
        {VoiceEffect::helium, "helium"},
        {VoiceEffect::giant, "giant"},
    }};
};

} // namespace olvo
