#version 300 es
// The vertex stage of every draw: the quad's corners from the vertex index
// (a triangle strip of 4: (−1, −1), (1, −1), (−1, 1), (1, 1)), moved by
// quadTransform, and the texture coordinate 0…1 across the quad with v = 0 at
// the quad's top, so that at the identity the quad covers the frame upright.
#include "clipUniforms.glsl"

out vec2 uv;
// The same corners must reach the same pixels in every program built on this
// stage: the copy that keeps both render targets alike relies on it.
invariant gl_Position;

void main()
{
    vec2 corner = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
    uv = vec2(corner.x + 1.0, 1.0 - corner.y) * 0.5;
    gl_Position = u.quadTransform * vec4(corner, 0.0, 1.0);
}
