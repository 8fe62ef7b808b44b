#version 300 es
// The fallback of clipFragment for a GPU where reading the destination is not
// possible: premultiplied colour blended over the destination by fixed
// blending (source factor one, destination factor one minus source alpha).
// Normal and add are exact; screen and multiply are approximated through the
// source's brightness; overlay and difference draw as normal.
precision highp float;
precision highp int;

#include "clipUniforms.glsl"
#include "orientation.glsl"
#include "clipShading.glsl"

in vec2 uv;
out vec4 fragColor;

void main()
{
    vec4 source = shadeClip(uv);
    float sa = source.a;
    vec3 above = sa > 0.0 ? source.rgb / sa : vec3(0.0);
    float luma = dot(above, lumaWeights);
    if (u.blendMode == 1)
        fragColor = vec4(source.rgb, sa * luma); // screen: bright parts lighten
    else if (u.blendMode == 2)
        fragColor = vec4(0.0, 0.0, 0.0, sa * (1.0 - luma)); // multiply: dark parts darken
    else if (u.blendMode == 4)
        fragColor = vec4(source.rgb, 0.0); // add: the destination stays whole
    else
        fragColor = source;
}
