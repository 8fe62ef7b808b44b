#include "platform/livekit/ScreenShaders.h"

#include "platform/gpu/GlTexture.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

void deleteSampler(unsigned name)
{
    glDeleteSamplers(1, &name);
}

GlName makeSampler(GLint filter)
{
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, filter);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return GlName(sampler, &deleteSampler);
}

bool isWhole(double value)
{
    return value == std::floor(value);
}

} // namespace

// `corner` runs −1…1 with y up; `place` runs 0…1 across the rectangle with
// its top at 0. The frame's top is at clip-space y = +1 (see GlRenderTarget).
const char* const ScreenShaders::vertexSource = R"(#version 300 es
layout(location = 0) in vec2 corner;
uniform vec4 rect;
uniform vec2 frameSize;
uniform int bottomUp;
out vec2 uv;
out vec2 local;
void main()
{
    vec2 place = vec2(corner.x + 1.0, 1.0 - corner.y) * 0.5;
    vec2 pixel = rect.xy + place * rect.zw;
    local = (place - 0.5) * rect.zw;
    uv = bottomUp != 0 ? vec2(place.x, 1.0 - place.y) : place;
    gl_Position = vec4(pixel.x / frameSize.x * 2.0 - 1.0, 1.0 - pixel.y / frameSize.y * 2.0, 0.0, 1.0);
}
)";

const char* const ScreenShaders::fragmentSource = R"(#version 300 es
precision highp float;
uniform sampler2D picture;
uniform float opacity;
in vec2 uv;
out vec4 colour;
void main()
{
    colour = texture(picture, uv) * opacity;
}
)";

// A picture at full opacity with square corners: no multiply per fragment,
// which a software renderer pays for on every pixel of a full-frame picture.
const char* const ScreenShaders::copyFragmentSource = R"(#version 300 es
precision highp float;
uniform sampler2D picture;
in vec2 uv;
out vec4 colour;
void main()
{
    colour = texture(picture, uv);
}
)";

// The coverage of a rounded rectangle from its signed distance, half a
// pixel of soft edge on either side. A program of its own: on a software
// renderer every fragment pays for it, and most pictures have square corners.
const char* const ScreenShaders::roundedFragmentSource = R"(#version 300 es
precision highp float;
uniform sampler2D picture;
uniform vec2 halfSize;
uniform float radius;
uniform float opacity;
in vec2 uv;
in vec2 local;
out vec4 colour;
void main()
{
    vec2 q = abs(local) - (halfSize - radius);
    float distance = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
    colour = texture(picture, uv) * (opacity * clamp(0.5 - distance, 0.0, 1.0));
}
)";

ScreenShaders::ScreenShaders()
    : m_program(GlProgram::build("screenQuad", vertexSource, fragmentSource))
    , m_copy(GlProgram::build("screenQuadCopy", vertexSource, copyFragmentSource))
    , m_rounded(GlProgram::build("screenQuadRounded", vertexSource, roundedFragmentSource))
    , m_nearest(makeSampler(GL_NEAREST))
    , m_linear(makeSampler(GL_LINEAR))
{
    m_program.setUniform("picture", 0);
    m_copy.setUniform("picture", 0);
    m_rounded.setUniform("picture", 0);
}

void ScreenShaders::draw(const GlTexture& texture, const Quad& quad) const
{
    const QRectF& r = quad.rect;
    const double radius = std::clamp(quad.cornerRadius, 0.0, std::min(r.width(), r.height()) / 2);
    const bool oneToOne = texture.width() == r.width() && texture.height() == r.height() && isWhole(r.x())
                          && isWhole(r.y());
    const GlProgram& program = radius > 0 ? m_rounded : quad.opacity == 1 ? m_copy : m_program;
    program.use();
    program.setUniform("rect", std::array<float, 4> {float(r.x()), float(r.y()), float(r.width()), float(r.height())});
    program.setUniform("frameSize", std::array<float, 2> {float(quad.frame.width()), float(quad.frame.height())});
    program.setUniform("bottomUp", quad.bottomUp ? 1 : 0);
    if (&program != &m_copy)
        program.setUniform("opacity", float(quad.opacity));
    if (radius > 0) {
        program.setUniform("halfSize", std::array<float, 2> {float(r.width() / 2), float(r.height() / 2)});
        program.setUniform("radius", float(radius));
    }
    texture.bind(0);
    glBindSampler(0, (oneToOne ? m_nearest : m_linear).get());
    m_quad.draw();
    glBindSampler(0, 0);
}

} // namespace olvo
