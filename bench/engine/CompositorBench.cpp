// Frames per second of the GPU compositor alone at 1080 × 1920: 1, 3 and 6
// clip layers with a text over them (and 3 layers with blend modes), source
// frames handed in decoded, the frame read back as BGRA. Runs itself once per
// LP_NUM_THREADS value (8 and 2 unless given on the command line) on Mesa's
// llvmpipe. The reference, measured in the same process, is the floor any
// compositor pays: upload each source, draw it as a plain textured quad,
// read the frame back.
#include "engine/GpuCompositor.h"
#include "engine/OlvoInstruction.h"
#include "platform/gpu/BgraImage.h"
#include "platform/gpu/GlBlend.h"
#include "platform/gpu/GlProgram.h"
#include "platform/gpu/GlQuad.h"
#include "platform/gpu/GlRenderTarget.h"
#include "platform/gpu/GlTexture.h"
#include "platform/gpu/GpuRenderThread.h"
#include "platform/gpu/PixelReadback.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace olvo;
using Clock = std::chrono::steady_clock;

const QSize frameSize(1080, 1920);
// Least time spent on the counted frames of one figure; the warm-up calls come on top.
constexpr double secondsPerFigure = 3.0;

// Makes an opaque test picture. The byte casts wrap at 256, so the gradients repeat: x = 300 with
// seed 40 stores 340 - 256 = 84. The seed shifts the first two channels, which makes each source
// differ.
VideoFrame makeSource(int seed)
{
    VideoFrame frame = VideoFrame::allocate(frameSize);
    for (int y = 0; y < frameSize.height(); ++y) {
        uint8_t* row = frame.scanLine(y);
        for (int x = 0; x < frameSize.width(); ++x) {
            row[x * 4 + 0] = uint8_t(x + seed);
            row[x * 4 + 1] = uint8_t(y + 3 * seed);
            row[x * 4 + 2] = uint8_t(x ^ y);
            row[x * 4 + 3] = 255;
        }
    }
    return frame;
}

// Calls `frame` until the time is up and returns calls per second. Dividing by the time really
// elapsed keeps the overshoot of the last call from skewing the figure: at 0.4 s a call it stops
// after 8 calls and 3.2 s, giving 2.5.
double measure(const std::function<void()>& frame)
{
    // Three uncounted calls keep one-time setup costs out of the figure.
    for (int i = 0; i < 3; ++i)
        frame();
    int frames = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        frame();
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < secondsPerFigure);
    return frames / elapsed;
}

void report(const QString& what, double framesPerSecond)
{
    std::printf("  %-62s %7.1f frames/s  (%6.2f ms)\n", qPrintable(what), framesPerSecond, 1000.0 / framesPerSecond);
    // Stdout is usually block-buffered when it is not a terminal; flushing shows each figure as
    // soon as it is measured.
    std::fflush(stdout);
}

// Layer 0 fills the frame; the others are smaller, turned, faded and colour
// corrected, with a blend mode when `blends` is set.
std::shared_ptr<const OlvoInstruction> instruction(int layers, bool blends)
{
    OlvoInstruction::Content content;
    for (int i = 0; i < layers; ++i) {
        VideoClip clip;
        // Covers the times `runFigures` asks for: at 1/30 s a call, 60 s is enough for 1800 calls.
        clip.timelineRange = {0, 60};
        if (i > 0) {
            // Every further layer is smaller and turned more: layer 2 gets scale 0.7 and rotation
            // 0.16, layer 5 gets 0.55 and 0.4. The scale stays positive for the six layers used
            // here.
            clip.transform.scale = 0.8 - 0.05 * i;
            clip.transform.rotation = 0.08 * i;
            clip.transform.position = Point{0.03 * i, -0.02 * i};
            clip.transform.opacity = 0.9;
            clip.color.brightness = 0.05;
            clip.color.saturation = 0.2;
            // Odd layers multiply and even ones screen, so the row with three layers uses each
            // mode once.
            if (blends)
                clip.blendMode = i % 2 == 1 ? BlendMode::multiply : BlendMode::screen;
        }
        // Track IDs count from 1 and must match the keys of the frame map in `runFigures`, which
        // is how a layer finds its source.
        content.layers.push_back({i + 1, clip, {}});
    }
    TextOverlay text;
    text.text = QStringLiteral("Olvo Studio on Linux");
    text.fontSize = 48;
    text.shadow = 0.3;
    text.timelineRange = {0, 60};
    text.transform.position = Point{0, -0.3};
    content.textOverlays.push_back(text);
    return std::make_shared<const OlvoInstruction>(MediaTimeRange::fromSeconds(0, 60), std::move(content));
}

const char* const plainFragment = R"(#version 300 es
precision highp float;
uniform sampler2D source;
in vec2 uv;
out vec4 colour;
void main()
{
    colour = texture(source, uv);
}
)";

// The floor: upload `layers` sources, draw each as a plain quad, read back.
double referenceFramesPerSecond(const std::vector<VideoFrame>& sources, int layers)
{
    GpuRenderThread thread(QStringLiteral("com.olvo.bench"));
    // GL objects belong to the context of the thread that makes them, so they are created, used
    // and destroyed within this one job. Timing inside it also leaves the hand-over to the thread
    // out of the figure.
    return thread.run([&] {
        const GlQuad quad;
        const GlProgram program = GlProgram::build("plain", GlQuad::uprightVertexSource, plainFragment);
        // Texture unit 0, the one each texture is bound to before its draw.
        program.setUniform("source", 0);
        std::vector<GlTexture> textures;
        // Textures are created once, before timing; the measured frames only upload into them.
        // `sources` must hold at least `layers` frames.
        for (int i = 0; i < layers; ++i)
            textures.push_back(GlTexture::fromBgra(
                {sources[std::size_t(i)].constBits(), frameSize.width(), frameSize.height(), sources[std::size_t(i)].bytesPerLine()}));
        const GlRenderTarget target(frameSize.width(), frameSize.height());
        PixelReadback readback;
        // Reused by every frame, so its allocation is not timed.
        BgraImage output(frameSize.width(), frameSize.height());
        return measure([&] {
            target.clear(0, 0, 0, 1);
            applyBlend(GlBlend::premultipliedOver);
            // All quads share the same geometry and the sources are opaque, so a later one covers
            // those before it. Each is still uploaded and drawn, to make the cost follow the layer
            // count.
            for (int i = 0; i < layers; ++i) {
                const VideoFrame& source = sources[std::size_t(i)];
                textures[std::size_t(i)].upload(
                    {source.constBits(), source.width(), source.height(), source.bytesPerLine()});
                textures[std::size_t(i)].bind(0);
                quad.draw();
            }
            // Part of the timed work: reading the pixels back makes the frame wait for the drawing
            // to finish.
            readback.read(target, output.view());
        });
    });
}

// Measures all figures in the current process, under the thread count its environment already
// holds. The compositor rows come first, then the plain-draw floor for the same layer counts.
int runFigures()
{
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("GPU compositor, %d × %d, LP_NUM_THREADS=%s (%u cores)\n", frameSize.width(), frameSize.height(),
                threads ? threads : "unset", std::thread::hardware_concurrency());
    // Six sources match the largest row below; a row with more layers would index past the end.
    std::vector<VideoFrame> sources;
    for (int i = 0; i < 6; ++i)
        sources.push_back(makeSource(40 * i));

    GpuCompositor compositor;
    struct Row {
        int layers;
        bool blends;
    };
    for (const Row& row : {Row{1, false}, Row{3, false}, Row{6, false}, Row{3, true}}) {
        const auto segment = instruction(row.layers, row.blends);
        // Built before timing, so filling the map is not measured.
        std::map<int32_t, VideoFrame> frames;
        for (int i = 0; i < row.layers; ++i)
            frames.emplace(i + 1, sources[std::size_t(i)]);
        double t = 0;
        const double fps = measure([&] {
            // Moves on with each call, warm-up included, so no two requests ask for the same time;
            // the first counted frame is at 4/30 s.
            t += 1.0 / 30;
            const VideoCompositionRequest request(MediaTime::fromSeconds(t), *segment, frameSize, frames);
            compositor.render(request);
        });
        report(QStringLiteral("compositor: %1 layer%2 + text%3")
                   .arg(row.layers)
                   .arg(row.layers == 1 ? "" : "s")
                   .arg(row.blends ? ", multiply/screen blends" : ""),
               fps);
    }
    for (int layers : {1, 3, 6})
        report(QStringLiteral("reference: upload + plain draw of %1 layer%2 + read back")
                   .arg(layers)
                   .arg(layers == 1 ? "" : "s"),
               referenceFramesPerSecond(sources, layers));
    return 0;
}

} // namespace

// Plays two roles: with `--figures` first it measures, otherwise it starts this same program once
// per thread count given.
int main(int argc, char** argv)
{
    // Has to come before the application object, which picks its platform plugin when constructed.
    // A value set by the user is kept, and the children inherit the result.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for the text
    QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QStringLiteral("--figures"))
        return runFigures();

    // One child process per thread count: llvmpipe reads LP_NUM_THREADS once.
    if (arguments.isEmpty())
        arguments = {QStringLiteral("8"), QStringLiteral("2")};
    for (const QString& threads : arguments) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Changes the child's environment only, so the counts do not affect each other.
        environment.insert(QStringLiteral("LP_NUM_THREADS"), threads);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--figures")});
        // Waits without a time limit before starting the next child: two running together would
        // compete for the cores and mix their output.
        child.waitForFinished(-1);
    }
    return 0;
}
