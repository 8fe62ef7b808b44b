// Frames per second of the GPU layer's per-frame path on a 1080 × 1920 frame:
// upload a BGRA frame, draw it as a full-frame textured quad into a render
// target, read the target back into a BGRA buffer. Runs on whatever renderer
// EGL gives (Mesa's llvmpipe without a GPU, which uses LP_NUM_THREADS
// threads). The reference is the CPU alone copying the same bytes.
#include "platform/gpu/BgraImage.h"
#include "platform/gpu/GlBlend.h"
#include "platform/gpu/GlProgram.h"
#include "platform/gpu/GlQuad.h"
#include "platform/gpu/GlRenderTarget.h"
#include "platform/gpu/GlTexture.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/GpuRenderThread.h"
#include "platform/gpu/PixelReadback.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace olvo;
using Clock = std::chrono::steady_clock;

constexpr int frameWidth = 1080;
constexpr int frameHeight = 1920;
constexpr double secondsPerFigure = 2.0;

// The #version line has to come first in a shader, so the raw string opens with it. Opacity scales
// all four channels, alpha too, which keeps the colour premultiplied for the blended layer.
const char* const fragmentSource = R"(#version 300 es
precision highp float;
uniform sampler2D source;
uniform float opacity;
in vec2 uv;
out vec4 colour;
void main()
{
    colour = texture(source, uv) * opacity;
}
)";

// Two seeds give two frames that differ in blue only. The bytes wrap at 256: at x = 300 blue is 44
// with seed 0 and 144 with seed 100. Alpha is 255 throughout, so straight and premultiplied colour
// are the same.
BgraImage makeFrame(std::uint8_t seed)
{
    BgraImage frame(frameWidth, frameHeight);
    for (int y = 0; y < frameHeight; ++y) {
        std::uint8_t* row = frame.scanLine(y);
        for (int x = 0; x < frameWidth; ++x) {
            row[x * 4 + 0] = std::uint8_t(x + seed);
            row[x * 4 + 1] = std::uint8_t(y);
            row[x * 4 + 2] = std::uint8_t(x ^ y);
            row[x * 4 + 3] = 255;
        }
    }
    return frame;
}

// Frames per second of `frame` run for about secondsPerFigure after warming up.
double measure(const std::function<void()>& frame)
{
    // Costs of first use, such as buffers allocated late, fall into these untimed calls.
    for (int i = 0; i < 3; ++i)
        frame();
    int frames = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    // The clock is read after each frame, so the last one counts whole and at least one is timed.
    // At 0.3 s a frame, 7 frames take 2.1 s, which gives 3.3 frames per second.
    do {
        frame();
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < secondsPerFigure);
    return frames / elapsed;
}

void report(const char* what, double framesPerSecond)
{
    std::printf("  %-58s %8.1f frames/s  (%6.2f ms)\n", what, framesPerSecond, 1000.0 / framesPerSecond);
}

} // namespace

int main()
{
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("GPU layer, %d × %d BGRA frame\n", frameWidth, frameHeight);
    std::printf("  LP_NUM_THREADS: %s (%u cores)\n", threads ? threads : "unset", std::thread::hardware_concurrency());

    try {
        GpuRenderThread thread(QStringLiteral("com.olvo.bench"));
        std::printf("  renderer: %s, %s\n", qPrintable(thread.info().renderer), qPrintable(thread.info().version));

        const BgraImage frames[2] = {makeFrame(0), makeFrame(100)};
        BgraImage output(frameWidth, frameHeight);

        // GL objects belong to a context, so they are made, used and released within this one
        // call.
        thread.run([&](GpuContext& context) {
            const GlQuad quad;
            const GlProgram program = GlProgram::build("bench", GlQuad::uprightVertexSource, fragmentSource);
            // Texture unit 0, the one `draw` binds to. A uniform keeps its value in the program,
            // so once is enough.
            program.setUniform("source", 0);
            GlTexture textures[2] = {GlTexture::fromBgra(frames[0].view()), GlTexture::fromBgra(frames[1].view())};
            const GlRenderTarget target(frameWidth, frameHeight);
            PixelReadback readback;

            // Sets neither the target nor the blend mode: whoever calls it does both first.
            const auto draw = [&](int layer, float opacity) {
                textures[layer].bind(0);
                program.setUniform("opacity", opacity);
                quad.draw();
            };

            report("upload + draw + read back (1 layer)", measure([&] {
                       textures[0].upload(frames[0].view());
                       target.clear(0, 0, 0, 1);
                       applyBlend(GlBlend::replace);
                       draw(0, 1.0f);
                       readback.read(target, output.view());
                   }));
            // The order matters: layer 0 replaces what is there, then layer 1 goes over it at half
            // opacity. At x = 100 blue is 100 in the first and 200 in the second, so the result is
            // 200 × 0.5 + 100 × 0.5 = 150.
            report("upload 2 + draw 2 blended + read back (2 layers)", measure([&] {
                       textures[0].upload(frames[0].view());
                       textures[1].upload(frames[1].view());
                       target.clear(0, 0, 0, 1);
                       applyBlend(GlBlend::replace);
                       draw(0, 1.0f);
                       applyBlend(GlBlend::premultipliedOver);
                       draw(1, 0.5f);
                       readback.read(target, output.view());
                   }));
            report("upload only", measure([&] {
                       textures[0].upload(frames[0].view());
                       // GL may only queue the upload; without waiting for it here, the time would
                       // leave out work still to be done.
                       context.finish();
                   }));
            report("draw only", measure([&] {
                       // There is no clear in this figure, so the target is bound by hand. The
                       // opaque quad replaces the whole frame, and nothing builds up from one
                       // round to the next.
                       target.bind();
                       applyBlend(GlBlend::replace);
                       draw(0, 1.0f);
                       context.finish();
                   }));
            // Nothing is drawn between rounds, so each one reads the same picture left by the
            // figure before.
            report("read back only", measure([&] { readback.read(target, output.view()); }));
        });

        // One copy stands for the upload and one for the read back. All three images have the same
        // dimensions, so one size fits both; the pixels alone come to 1080 × 1920 × 4 = 8,294,400
        // bytes each way.
        BgraImage copy(frameWidth, frameHeight);
        report("reference: CPU copy of the frame in and out (2 memcpy)", measure([&] {
                   std::memcpy(copy.bits(), frames[0].bits(), frames[0].sizeInBytes());
                   std::memcpy(output.bits(), copy.bits(), copy.sizeInBytes());
               }));
    } catch (const GpuError& error) {
        // The figures not yet printed are dropped, and the exit status is still 0.
        std::printf("Olvo: %s\n", error.what());
    }
    return 0;
}
