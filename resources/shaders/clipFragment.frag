#version 300 es
// Clip, text and sticker draws with the destination read from the picture
// drawn so far (the previous render target, sampled at this very pixel):
// every blend mode is exact. Blending is off; this writes the final colour.
precision highp float;
precision highp int;

#include "clipUniforms.glsl"
#include "orientation.glsl"
#include "clipShading.glsl"

uniform sampler2D destinationTexture;

in vec2 uv;
out vec4 fragColor;

vec3 blendColour(vec3 below, vec3 above, int mode)
{
#if OLVO_BLEND_MODE < 0
    if (mode == 1)
        return above + below - above * below; // screen
    if (mode == 2)
        return above * below; // multiply
    if (mode == 3) // overlay
        return mix(2.0 * above * below, 1.0 - 2.0 * (1.0 - above) * (1.0 - below), step(0.5, below));
    if (mode == 4)
        return min(above + below, 1.0); // add
    if (mode == 5)
        return abs(below - above); // difference
    return above; // normal
#elif OLVO_BLEND_MODE == 1
    return above + below - above * below;
#elif OLVO_BLEND_MODE == 2
    return above * below;
#elif OLVO_BLEND_MODE == 3
    return mix(2.0 * above * below, 1.0 - 2.0 * (1.0 - above) * (1.0 - below), step(0.5, below));
#elif OLVO_BLEND_MODE == 4
    return min(above + below, 1.0);
#elif OLVO_BLEND_MODE == 5
    return abs(below - above);
#else
    return above;
#endif
}

void main()
{
    vec4 source = shadeClip(uv);
    vec4 destination = texelFetch(destinationTexture, ivec2(gl_FragCoord.xy), 0);
    float sa = source.a;
    float da = destination.a;
    vec3 above = sa > 0.0 ? source.rgb / sa : vec3(0.0);
    vec3 below = da > 0.0 ? destination.rgb / da : vec3(0.0);
    // Source over, with the overlapping part coloured by the blend mode.
    vec3 colour = source.rgb * (1.0 - da) + destination.rgb * (1.0 - sa) + sa * da * blendColour(below, above, u.blendMode);
    fragColor = vec4(colour, sa + da * (1.0 - sa));
}
