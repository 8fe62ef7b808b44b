// What a clip, text or sticker draw computes for one pixel before it meets
// the destination: the source turned upright, sharpened, colour-corrected,
// keyed, masked and faded, as premultiplied colour with its coverage.
// Needs clipUniforms.glsl and orientation.glsl before it.
//
// Every step costs its time at every pixel on a software renderer whether a
// draw uses it or not, so a program may be built without the steps its draws
// leave at their neutral values: each OLVO_ switch is 1 (the step is there)
// or 0; OLVO_MASK_SHAPE and OLVO_BLEND_MODE are −1 (any, chosen by the
// uniform) or the one shape or mode the program draws. Unset, a program
// carries everything and serves every draw.
#ifndef OLVO_ORIENT
#define OLVO_ORIENT 1
#endif
#ifndef OLVO_SHARPEN
#define OLVO_SHARPEN 1
#endif
#ifndef OLVO_COLOUR
#define OLVO_COLOUR 1
#endif
#ifndef OLVO_VIGNETTE
#define OLVO_VIGNETTE 1
#endif
#ifndef OLVO_FADE
#define OLVO_FADE 1
#endif
#ifndef OLVO_CHROMA
#define OLVO_CHROMA 1
#endif
#ifndef OLVO_PERSON_MASK
#define OLVO_PERSON_MASK 1
#endif
#ifndef OLVO_MASK_SHAPE
#define OLVO_MASK_SHAPE -1
#endif
#ifndef OLVO_BLEND_MODE
#define OLVO_BLEND_MODE -1
#endif

uniform sampler2D sourceTexture; // the video frame (opaque) or an overlay (premultiplied)
uniform sampler2D maskTexture;   // a person mask (people bright) or 1 × 1 white

const vec3 lumaWeights = vec3(0.2126, 0.7152, 0.0722);

// Unsharp mask against the four neighbours: amount 2 × sharpness.
vec4 sharpen(vec4 centre, vec2 stored)
{
    vec2 texel = 1.0 / vec2(textureSize(sourceTexture, 0));
    vec4 around = texture(sourceTexture, stored + vec2(texel.x, 0.0)) + texture(sourceTexture, stored - vec2(texel.x, 0.0))
        + texture(sourceTexture, stored + vec2(0.0, texel.y)) + texture(sourceTexture, stored - vec2(0.0, texel.y));
    vec4 sharpened = centre + 2.0 * u.sharpness * (centre - 0.25 * around);
    sharpened.a = centre.a;
    return vec4(clamp(sharpened.rgb, vec3(0.0), vec3(sharpened.a)), sharpened.a);
}

// Brightness adds (−0.5…0.5), contrast scales around mid-grey by 1 + c
// (−1 flat grey … 1 double), saturation mixes with the luma by 1 + s (−1
// grey … 1 double), temperature multiplies red by 1 + 0.25 t and blue by
// 1 − 0.25 t (warm above 0, cool below).
vec3 adjustColour(vec3 rgb)
{
    vec4 a = u.colorAdjust;
    if (a.x != 0.0)
        rgb += a.x;
    if (a.y != 0.0)
        rgb = (rgb - 0.5) * (1.0 + a.y) + 0.5;
    if (a.z != 0.0)
        rgb = mix(vec3(dot(rgb, lumaWeights)), rgb, 1.0 + a.z);
    if (a.w != 0.0)
        rgb *= vec3(1.0 + 0.25 * a.w, 1.0, 1.0 - 0.25 * a.w);
    return clamp(rgb, 0.0, 1.0);
}

// Darkens towards the corners: nothing within a quarter of the way from the
// centre, up to black in the corners at strength 1.
vec3 applyVignette(vec3 rgb, vec2 upright)
{
    float strength = clamp(u.vignette, 0.0, 1.0);
    float reach = length((upright - 0.5) * 2.0) * 0.70710678;
    return rgb * (1.0 - strength * smoothstep(0.25, 1.0, reach));
}

// Lifts the blacks and dims the whites, a washed-out film look: at 1 black
// becomes 0.3 and white 0.9.
vec3 applyFade(vec3 rgb)
{
    float amount = clamp(u.fade, 0.0, 1.0);
    return rgb * (1.0 - 0.4 * amount) + 0.3 * amount;
}

// The chroma plane of BT.601 YCbCr: how far two colours are apart in hue and
// saturation, whatever their brightness.
vec2 chromaOf(vec3 c)
{
    return vec2(dot(c, vec3(-0.168736, -0.331264, 0.5)), dot(c, vec3(0.5, -0.418688, -0.081312)));
}

// How much of a pixel is kept by the chroma key (0 within the tolerance of
// the key colour, a smooth ramp over the softness), and its colour with the
// key's spill taken out: the part of its chroma that points towards the key
// colour's shrinks by the spill amount, brightness unchanged.
float chromaKeep(inout vec3 rgb)
{
    vec2 key = chromaOf(u.chromaColor.rgb);
    vec2 pixel = chromaOf(rgb);
    float gap = length(pixel - key);
    float tolerance = max(u.chromaTolerance, 0.0);
    float softness = max(u.chromaSoftness, 0.0);
    float keep = softness > 0.0 ? smoothstep(tolerance, tolerance + softness, gap) : (gap > tolerance ? 1.0 : 0.0);
    float keyLength = length(key);
    if (u.chromaSpill > 0.0 && keyLength > 1e-4) {
        vec2 direction = key / keyLength;
        float along = dot(pixel, direction);
        if (along > 0.0) {
            vec2 removed = direction * along * clamp(u.chromaSpill, 0.0, 1.0);
            rgb -= vec3(1.402 * removed.y, -0.344136 * removed.x - 0.714136 * removed.y, 1.772 * removed.x);
            rgb = clamp(rgb, 0.0, 1.0);
        }
    }
    return keep;
}

float dot2(vec2 v)
{
    return dot(v, v);
}

// Signed distances (negative inside) in units of the picture's shorter side;
// p is the point in the shape's own axes (x right, y up), halfSize its box's
// half extents.
float ellipseDistance(vec2 p, vec2 halfSize)
{
    return (length(p / max(halfSize, vec2(1e-5))) - 1.0) * min(halfSize.x, halfSize.y);
}

float boxDistance(vec2 p, vec2 halfSize)
{
    vec2 q = abs(p) - halfSize;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0);
}

// A heart fitted into the box: its lobes touch the top, its tip the bottom.
float heartDistance(vec2 p, vec2 halfSize)
{
    const vec2 extent = vec2(0.6036, 0.5518); // half the canonical heart's box
    vec2 h = max(halfSize, vec2(1e-5));
    vec2 q = vec2(p.x / h.x * extent.x, p.y / h.y * extent.y + extent.y);
    q.x = abs(q.x);
    float d;
    if (q.y + q.x > 1.0)
        d = sqrt(dot2(q - vec2(0.25, 0.75))) - 0.35355339;
    else
        d = sqrt(min(dot2(q - vec2(0.0, 1.0)), dot2(q - 0.5 * max(q.x + q.y, 0.0)))) * sign(q.x - q.y);
    return d * min(h.x / extent.x, h.y / extent.y);
}

// A five-pointed star, one point up, fitted into the box.
float starDistance(vec2 p, vec2 halfSize)
{
    const vec2 extent = vec2(0.9511, 0.9045); // half the canonical star's box
    const float lift = 0.0955;                // its box's centre above the star's
    vec2 h = max(halfSize, vec2(1e-5));
    vec2 q = vec2(p.x / h.x * extent.x, p.y / h.y * extent.y + lift);
    const vec2 k1 = vec2(0.809016994, -0.587785252);
    const vec2 k2 = vec2(-0.809016994, -0.587785252);
    q.x = abs(q.x);
    q -= 2.0 * max(dot(k1, q), 0.0) * k1;
    q -= 2.0 * max(dot(k2, q), 0.0) * k2;
    q.x = abs(q.x);
    q.y -= 1.0;
    vec2 ba = 0.5 * vec2(-k1.y, k1.x) - vec2(0.0, 1.0);
    float t = clamp(dot(q, ba) / dot(ba, ba), 0.0, 1.0);
    float d = length(q - ba * t) * sign(q.y * ba.x - q.x * ba.y);
    return d * min(h.x / extent.x, h.y / extent.y);
}

// The shape mask's coverage at an upright picture coordinate. The shape sits
// at maskCenter in a box of maskSize (fractions of the picture's width and
// height), turned counter-clockwise by maskRotation; linear keeps what lies
// above a line through the centre, mirror a band of the box's height around
// it. The edge is a ramp maskFeather wide (a fraction of the shorter side)
// centred on the outline; inverted keeps the outside.
float shapeCoverage(vec2 upright, vec2 pictureSize)
{
    float shortSide = max(min(pictureSize.x, pictureSize.y), 1.0);
    vec2 offset = (upright - u.maskCenter) * pictureSize / shortSide;
    offset.y = -offset.y; // y up
    float c = cos(u.maskRotation);
    float s = sin(u.maskRotation);
    vec2 p = vec2(c * offset.x + s * offset.y, -s * offset.x + c * offset.y);
    vec2 halfSize = abs(u.maskSize) * pictureSize / shortSide * 0.5;
    float d;
#if OLVO_MASK_SHAPE < 0
    if (u.maskShape == 1)
        d = -p.y;
    else if (u.maskShape == 2)
        d = abs(p.y) - halfSize.y;
    else if (u.maskShape == 3)
        d = ellipseDistance(p, halfSize);
    else if (u.maskShape == 4)
        d = boxDistance(p, halfSize);
    else if (u.maskShape == 5)
        d = heartDistance(p, halfSize);
    else
        d = starDistance(p, halfSize);
#elif OLVO_MASK_SHAPE == 1
    d = -p.y;
#elif OLVO_MASK_SHAPE == 2
    d = abs(p.y) - halfSize.y;
#elif OLVO_MASK_SHAPE == 3
    d = ellipseDistance(p, halfSize);
#elif OLVO_MASK_SHAPE == 4
    d = boxDistance(p, halfSize);
#elif OLVO_MASK_SHAPE == 5
    d = heartDistance(p, halfSize);
#else
    d = starDistance(p, halfSize);
#endif
    float feather = max(u.maskFeather, 0.0);
    float inside = feather > 0.0 ? 1.0 - smoothstep(-0.5 * feather, 0.5 * feather, d) : (d <= 0.0 ? 1.0 : 0.0);
    return u.maskInverted != 0 ? 1.0 - inside : inside;
}

// The draw's own colour at an upright coordinate of its quad: premultiplied
// colour and coverage.
vec4 shadeClip(vec2 upright)
{
#if OLVO_ORIENT
    vec2 stored = storedCoordinate(upright, u.quarterTurns, u.mirrored);
#else
    vec2 stored = upright;
#endif
    vec4 texel = texture(sourceTexture, stored);
#if OLVO_SHARPEN
    if (u.sharpness > 0.0)
        texel = sharpen(texel, stored);
#endif
    // What the masks and the opacity keep of the pixel.
    float keep = clamp(u.opacity, 0.0, 1.0);
#if OLVO_MASK_SHAPE != 0
    if (u.maskShape != 0)
        keep *= shapeCoverage(upright, uprightSize(vec2(textureSize(sourceTexture, 0)), u.quarterTurns));
#endif
#if OLVO_PERSON_MASK
    keep *= texture(maskTexture, stored).r;
#endif

#if OLVO_COLOUR || OLVO_VIGNETTE || OLVO_FADE || OLVO_CHROMA
    float coverage = texel.a;
    vec3 rgb = coverage > 0.0 ? texel.rgb / coverage : vec3(0.0);
#if OLVO_COLOUR
    if (u.colorAdjust != vec4(0.0))
        rgb = adjustColour(rgb);
#endif
#if OLVO_VIGNETTE
    if (u.vignette > 0.0)
        rgb = applyVignette(rgb, upright);
#endif
#if OLVO_FADE
    if (u.fade > 0.0)
        rgb = applyFade(rgb);
#endif
#if OLVO_CHROMA
    if (u.chromaEnabled != 0)
        coverage *= chromaKeep(rgb);
#endif
    coverage *= keep;
    return vec4(rgb * coverage, coverage);
#else
    // Nothing changes the colour: the premultiplied texel is only scaled.
    return texel * keep;
#endif
}
