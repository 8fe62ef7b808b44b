/*
 * Draws one rectangle over the whole viewport from a vertex array and buffer filled once in the
 * constructor. The caller makes a program current before draw().
 */
#include "platform/gpu/GlQuad.h"

#include "platform/gpu/GlUtil.h"

namespace olvo {

namespace {

void deleteVertexArray(unsigned name)
{
    glDeleteVertexArrays(1, &name);
}

// Bottom left, bottom right, top left, top right as x, y pairs: the order in which a strip of two
// triangles fills the square.
constexpr GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};

} // namespace

// Flips v: corner (−1, 1), the top left, gets uv (0, 0), so the first row of the texture appears
// at the top.
const char* const GlQuad::uprightVertexSource = R"(#version 300 es
layout(location = 0) in vec2 corner;
out vec2 uv;
void main()
{
    uv = vec2(corner.x + 1.0, 1.0 - corner.y) * 0.5;
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

GlQuad::GlQuad()
{
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    m_vertexArray = GlName(vertexArray, &deleteVertexArray);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    m_buffer = GlName(buffer, &glutil::deleteBuffer);

    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(positionLocation);
    // The vertex array remembers the buffer bound at this call, so draw() binds only the vertex
    // array.
    glVertexAttribPointer(positionLocation, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glutil::throwOnError("making the quad");
}

void GlQuad::draw() const
{
    glBindVertexArray(m_vertexArray.get());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
}

} // namespace olvo
