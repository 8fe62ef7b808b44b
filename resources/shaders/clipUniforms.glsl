// The clip uniforms: one parameter block per draw, read by the vertex and the
// fragment stage alike. std140, in the order and with the offsets the host's
// ClipUniforms struct has.
layout(std140) uniform ClipUniforms {
    mat4 quadTransform;    // the quad's corners (−1…1) to clip space
    vec2 maskCenter;       // shape mask centre, upright picture space (0…1, y down)
    vec2 maskSize;         // shape mask width and height, fractions of the picture's
    float maskRotation;    // radians, counter-clockwise as seen
    float maskFeather;     // soft edge width, fraction of the picture's shorter side
    int maskShape;         // 0 none, 1 linear, 2 mirror, 3 circle, 4 rectangle, 5 heart, 6 star
    int maskInverted;      // 1: keep the outside
    vec4 colorAdjust;      // brightness, contrast, saturation, temperature
    float vignette;        // 0…1
    float opacity;         // 0…1
    int blendMode;         // 0 normal, 1 screen, 2 multiply, 3 overlay, 4 add, 5 difference
    float fade;            // at most 1
    int usesPersonMask;    // 1 when the mask texture is a person mask
    int chromaEnabled;     // 1: key out chromaColor
    float chromaTolerance; // chroma distance keyed out completely
    float chromaSoftness;  // width of the ramp from keyed to kept
    vec4 chromaColor;      // the key colour
    float chromaSpill;     // 0…1, how much key colour is taken out of kept pixels
    int quarterTurns;      // 0…3 quarter turns of the source picture
    int mirrored;          // 1: the source picture is mirrored
    float sharpness;       // 0 or more
} u;
