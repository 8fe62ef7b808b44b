// Prints the cost of the store's timeline cuts and split on a generated
// project of 500 main-track clips with as many overlays, texts (all following
// clips), stickers and audio clips (half of them the clips' extracted sound):
// `applyCuts` of 200 ranges spread over the main track, with a transcript
// analysis of 2,000 words to move along, and `splitAtPlayhead` in the middle
// of the track. References on the same project: the cuts alone on a plain
// copy (no undo snapshot, no following texts, no analysis), and one deep copy
// of the project (what a snapshot would cost if it shared nothing).
#include "ReferenceProject.h"

#include "document/CutRanges.h"
#include "document/EditorStore.h"
#include "document/TimelineCuts.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace olvo;

namespace {

constexpr int kItems = 2500; // 500 of each of the five kinds
constexpr int kRanges = 200;
constexpr int kWords = 2000;
constexpr int kRuns = 9;

Project makeProject()
{
    Project project = bench::makeReferenceProject(kItems);
    for (qsizetype i = 0; i < project.audioClips.size(); i += 2)
        project.audioClips[i].kind = AudioKind::extracted;
    return project;
}

// Silences and filler words: short ranges at random places of the main
// track, some of them overlapping.
QList<TimeRange> makeRanges(double mainTrackEnd)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> start(0, mainTrackEnd - 2);
    std::uniform_real_distribution<double> length(0.05, 1.5);
    QList<TimeRange> ranges;
    for (int i = 0; i < kRanges; ++i)
        ranges.append({start(random), length(random)});
    return ranges;
}

TranscriptAnalysis makeAnalysis(double duration)
{
    TranscriptAnalysis analysis;
    const double step = duration / kWords;
    for (int i = 0; i < kWords; ++i)
        analysis.words.append({QStringLiteral("word"), i * step, i * step + step * 0.8});
    return analysis;
}

double elapsedMs(const std::function<void()>& fn)
{
    QElapsedTimer timer;
    timer.start();
    fn();
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Project deepCopy(const Project& project)
{
    Project copy = project;
    copy.videoClips.detach();
    copy.overlays.detach();
    copy.audioClips.detach();
    copy.textOverlays.detach();
    copy.stickers.detach();
    return copy;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Project project = makeProject();
    const QList<TimeRange> ranges = makeRanges(project.mainTrackEnd());
    const TranscriptAnalysis analysis = makeAnalysis(project.duration());
    std::printf("project: %lld clips, %lld overlays, %lld texts, %lld stickers, %lld audio clips; %.0f s\n",
                qlonglong(project.videoClips.size()), qlonglong(project.overlays.size()),
                qlonglong(project.textOverlays.size()), qlonglong(project.stickers.size()),
                qlonglong(project.audioClips.size()), project.duration());

    // Each measurement runs in a loop of its own, after one run to warm up.
    const auto measure = [](const std::function<double()>& once) {
        once();
        std::vector<double> runs;
        for (int run = 0; run < kRuns; ++run)
            runs.push_back(once());
        return median(runs);
    };

    qsizetype clipsAfter = 0;
    double endAfter = 0;
    const double cuts = measure([&] {
        EditorStore store(project);
        store.setTranscriptAnalysis(analysis);
        const double ms = elapsedMs([&] { store.applyCuts(ranges); });
        clipsAfter = store.project().videoClips.size();
        endAfter = store.project().mainTrackEnd();
        return ms;
    });
    const double bareCuts = measure([&] {
        Project plain = project;
        return elapsedMs([&] { removeCutRanges(plain, ranges); });
    });
    bool split = true;
    const double splits = measure([&] {
        EditorStore store(project);
        store.setPlayhead(project.mainTrackEnd() / 2 + 0.3);
        const double ms = elapsedMs([&] { store.splitAtPlayhead(); });
        split = split && store.project().videoClips.size() == project.videoClips.size() + 1;
        return ms;
    });
    if (!split) {
        std::printf("Olvo: the split did not happen\n");
        return 1;
    }
    const double copies = measure([&] {
        Project sink;
        return elapsedMs([&] { sink = deepCopy(project); });
    });

    std::printf("%d ranges cut (%lld after merging): %lld clips, main track %.1f s afterwards\n", kRanges,
                qlonglong(cutRanges(ranges).size()), qlonglong(clipsAfter), endAfter);
    std::printf("median of %d runs, milliseconds\n", kRuns);
    std::printf("  applyCuts, 200 ranges, through the store  %8.2f\n", cuts);
    std::printf("  the same cuts on a plain copy             %8.2f\n", bareCuts);
    std::printf("  splitAtPlayhead through the store         %8.2f\n", splits);
    std::printf("  reference: one deep copy of the project   %8.2f\n", copies);
    return 0;
}
