// Time to lay out and rasterise one text of growing length, as the
// compositor does for a text on screen (OverlayRenderer::renderText at the
// wrap width of a 1080 × 1920 frame, title look: 32 points, bold). Three
// kinds of text: words, one run without a place to break (the worst case of
// a line breaker) and short lines. The reference, in the same run, is one
// QTextLayout of the whole text, lines made one after the other; it is
// skipped where it would take minutes. Time per character stays flat when
// the work grows linearly with the length.
//
//   olvo-bench-text-layout [longest length, default 400000]
#include "document/TextOverlay.h"
#include "engine/FontTable.h"
#include "engine/OverlayRenderer.h"
#include "support/BenchTiming.h"

#include <QGuiApplication>
#include <QTextLayout>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace olvo;

struct Kind {
    const char* name;
    QString unit;
    qsizetype longestReference; // the reference is skipped beyond this length
};

QString textOf(const Kind& kind, qsizetype length)
{
    QString text;
    text.reserve(length + kind.unit.size());
    while (text.size() < length)
        text += kind.unit;
    text.truncate(length);
    return text;
}

// The old way: the whole text in one QTextLayout.
void layOutInOne(const TextOverlay& overlay, double wrapWidth)
{
    QString body = overlay.text;
    body.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(body, fontForName(overlay.fontName, overlay.fontSize * 3));
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(wrapWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

} // namespace

int main(int argc, char** argv)
{
    // Texts are laid out without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const qsizetype longest = argc > 1 ? std::atoll(argv[1]) : 400000;
    const double wrap = OverlayRenderer::wrapWidth(1080, 1920);
    const Kind kinds[] = {
        {"words", QStringLiteral("Lorem ipsum dolor sit amet, "), 400000},
        {"one run", QStringLiteral("abcdefghij"), 100000},
        {"short lines", QStringLiteral("ab\n"), 400000},
    };
    std::printf("one text laid out and rasterised at a wrap width of %.0f px (best of 3)\n\n", wrap);
    std::printf("%-12s %9s %12s %10s %14s %10s\n", "text", "length", "renderText", "us/char", "one layout", "us/char");
    for (const Kind& kind : kinds) {
        for (const qsizetype length : {qsizetype(TextOverlay::maxLength), qsizetype(12500), qsizetype(25000),
                                       qsizetype(50000), qsizetype(100000), qsizetype(200000), qsizetype(400000)}) {
            if (length > longest)
                break;
            TextOverlay overlay;
            overlay.text = textOf(kind, length);
            const int runs = length > 100000 ? 1 : 3;
            const double ours = bench::best(runs, [&] { (void)OverlayRenderer::renderText(overlay, wrap); });
            std::printf("%-12s %9lld %10.1f ms %10.2f", kind.name, qlonglong(length), ours * 1e3, ours * 1e6 / length);
            if (length <= kind.longestReference) {
                const double reference = bench::best(runs, [&] { layOutInOne(overlay, wrap); });
                std::printf(" %12.1f ms %10.2f\n", reference * 1e3, reference * 1e6 / length);
            } else {
                std::printf(" %14s\n", "-");
            }
        }
    }
    return 0;
}
