#version 300 es
// Copies the other render target's pixels under a quad, so that both targets
// hold the same picture again after a draw went into one of them.
precision highp float;
precision highp int;

uniform sampler2D destinationTexture;

out vec4 fragColor;

void main()
{
    fragColor = texelFetch(destinationTexture, ivec2(gl_FragCoord.xy), 0);
}
