#pragma once

#include "platform/gpu/GlName.h"

namespace olvo {

// The full-frame quad every pass draws: a vertex array with one buffer of the
// four corners of the square −1…1 in triangle-strip order, (−1, −1), (1, −1),
// (−1, 1), (1, 1), at attribute location 0 (a vec2). A vertex shader may take
// the corner from that attribute or make it from gl_VertexID alike:
// x = (id & 1) ? 1 : −1, y = (id & 2) ? 1 : −1.
class GlQuad {
public:
    static constexpr unsigned positionLocation = 0;

    // GLSL ES 3.00 source of a vertex stage for full-frame passes: takes the
    // corner from the quad and hands on `uv` (a vec2), 0…1 across the frame
    // with the frame's top at v = 0, so an uploaded image shows upright.
    static const char* const uprightVertexSource;

    GlQuad();

    // Draws the four vertices as a triangle strip with the current program
    // into the bound target.
    void draw() const;

private:
    GlName m_buffer;
    GlName m_vertexArray;
};

} // namespace olvo
