#pragma once

namespace olvo::MicLevel {

// How full the microphone symbol is drawn: empty at 0.02 and below, else
// at least 15 % and up to full: min(1, 0.15 + 0.85 × level).
double fillFraction(double level);
// The width of the level bar's fill in a track `width` wide: none while
// muted, else width × level (level brought into 0…1).
double barFillWidth(double width, double level, bool isMuted);

} // namespace olvo::MicLevel
