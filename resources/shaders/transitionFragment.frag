#version 300 es
// A transition between two clips' pictures: the outgoing one at progress 0,
// the incoming one at progress 1, each filling the frame as a clip at scale 1
// does (cropped, never stretched) and turned upright by its own orientation.
precision highp float;
precision highp int;

#include "orientation.glsl"

// OLVO_TRANSITION_KIND: the one kind a program draws, a constant the
// compiler folds away the other kinds with (a software renderer runs every
// branch of a shader for every pixel, so the full program costs every
// kind's samples at once); −1, the full program: the kind from `kind`.
#ifndef OLVO_TRANSITION_KIND
#define OLVO_TRANSITION_KIND -1
#endif

uniform sampler2D fromTexture; // the outgoing picture
uniform sampler2D toTexture;   // the incoming picture
uniform float progress;        // 0…1
#if OLVO_TRANSITION_KIND < 0
uniform int kind;              // 0 none, 1 dissolve, 2 whipPan, 3 zoomBlur, 4 glitch, 5 slideLeft, 6 slideUp
#else
const int kind = OLVO_TRANSITION_KIND;
#endif
uniform ivec4 orientations;    // outgoing turns and mirror, incoming turns and mirror
uniform float frameAspect;     // width ÷ height of the frame

in vec2 uv;
out vec4 fragColor;

const float pi = 3.14159265;

// Where a frame coordinate samples a picture of `storedSize` that fills the
// frame: the overflowing sides are cropped.
vec2 filled(vec2 p, vec2 storedSize, int turns)
{
    vec2 size = uprightSize(storedSize, turns);
    float aspect = size.x / max(size.y, 1.0);
    if (aspect > frameAspect)
        p.x = 0.5 + (p.x - 0.5) * frameAspect / aspect;
    else
        p.y = 0.5 + (p.y - 0.5) * aspect / frameAspect;
    return p;
}

vec4 outgoing(vec2 p)
{
    vec2 q = filled(p, vec2(textureSize(fromTexture, 0)), orientations.x);
    return texture(fromTexture, storedCoordinate(q, orientations.x, orientations.y));
}

vec4 incoming(vec2 p)
{
    vec2 q = filled(p, vec2(textureSize(toTexture, 0)), orientations.z);
    return texture(toTexture, storedCoordinate(q, orientations.z, orientations.w));
}

// The two pictures side by side, the outgoing one on the left: x 0…1 shows
// it, 1…2 the incoming one.
vec4 strip(vec2 p)
{
    return p.x < 1.0 ? outgoing(p) : incoming(vec2(p.x - 1.0, p.y));
}

// Whip pan: both pictures race to the left as one strip, eased, smeared
// along the motion most strongly halfway.
vec4 whipPan(float t)
{
    float travel = smoothstep(0.0, 1.0, t);
    float smear = 0.3 * sin(pi * t);
    vec4 sum = vec4(0.0);
    const int taps = 12;
    for (int i = 0; i < taps; ++i) {
        float offset = smear * (float(i) / float(taps - 1) - 0.5);
        sum += strip(vec2(clamp(uv.x + travel + offset, 0.0, 2.0), uv.y));
    }
    return sum / float(taps);
}

// Zoom blur: the outgoing picture rushes towards the viewer and the incoming
// one settles from twice its size, blurred along the rays from the centre,
// the two crossing over in the middle.
vec4 zoomBlur(float t)
{
    float streak = 0.25 * sin(pi * t);
    float crossing = smoothstep(0.35, 0.65, t);
    vec2 ray = uv - 0.5;
    vec4 sum = vec4(0.0);
    const int taps = 10;
    for (int i = 0; i < taps; ++i) {
        float shrink = 1.0 - streak * float(i) / float(taps);
        vec4 from = outgoing(0.5 + ray * shrink / (1.0 + t));
        vec4 to = incoming(0.5 + ray * shrink / (2.0 - t));
        sum += mix(from, to, crossing);
    }
    return sum / float(taps);
}

float hash(vec2 seed)
{
    return fract(sin(dot(seed, vec2(12.9898, 78.233))) * 43758.5453);
}

// Glitch: horizontal bands jump sideways, the colour channels split, and
// bands of the other picture flash in; the cut falls halfway.
vec4 glitch(float t)
{
    float strength = max(sin(pi * t), 0.0);
    float band = floor(uv.y * 24.0);
    float beat = floor(t * 12.0);
    float r = hash(vec2(band, beat));
    float shift = r > 0.6 ? (hash(vec2(beat, band)) - 0.5) * 0.2 * strength : 0.0;
    bool showIncoming = t >= 0.5;
    if (r < 0.15 * strength)
        showIncoming = !showIncoming;
    vec2 p = vec2(uv.x + shift, uv.y);
    vec2 split = vec2(0.02 * strength, 0.0);
    vec4 centre = showIncoming ? incoming(p) : outgoing(p);
    float red = (showIncoming ? incoming(p + split) : outgoing(p + split)).r;
    float blue = (showIncoming ? incoming(p - split) : outgoing(p - split)).b;
    return vec4(red, centre.g, blue, 1.0);
}

void main()
{
    float t = clamp(progress, 0.0, 1.0);
    vec4 colour;
    if (kind == 1)
        colour = mix(outgoing(uv), incoming(uv), t);
    else if (kind == 2)
        colour = whipPan(t);
    else if (kind == 3)
        colour = zoomBlur(t);
    else if (kind == 4)
        colour = glitch(t);
    else if (kind == 5) // the incoming picture pushes in from the right
        colour = strip(vec2(uv.x + t, uv.y));
    else if (kind == 6) { // the incoming picture pushes up from the bottom
        float y = uv.y + t;
        colour = y < 1.0 ? outgoing(vec2(uv.x, y)) : incoming(vec2(uv.x, y - 1.0));
    } else
        colour = t < 0.5 ? outgoing(uv) : incoming(uv);
    fragColor = vec4(colour.rgb, 1.0);
}
