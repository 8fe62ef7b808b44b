// Prints the cost of 50 edits, 50 undos and 50 redos through the editing
// store on a generated 2,000-item project, for edits of the main track (every
// following text is re-timed) and edits of one text (the re-timing stops at
// once). References: the same 50 changes applied to plain copies of the
// project that are all kept (the change and its snapshot without the store),
// and 50 deep copies of the project (what the history would cost if
// snapshots shared nothing).
#include "ReferenceProject.h"

#include "document/EditorStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace olvo;

namespace {

constexpr int kSteps = 50;
constexpr int kRuns = 7;

using Edit = std::function<void(Project&, int)>;

struct Figures {
    double edits = 0;
    double undos = 0;
    double redos = 0;
    double bare = 0; // the changes alone, on kept copies
};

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

Figures measure(const Project& start, const Edit& edit)
{
    std::vector<double> edits, undos, redos, bare;
    for (int run = 0; run < kRuns; ++run) {
        std::vector<Project> kept;
        kept.reserve(kSteps + 1);
        kept.push_back(start);
        bare.push_back(elapsedMs([&] {
            for (int i = 0; i < kSteps; ++i) {
                Project next = kept.back();
                edit(next, i);
                kept.push_back(std::move(next));
            }
        }));

        EditorStore store(start);
        edits.push_back(elapsedMs([&] {
            for (int i = 0; i < kSteps; ++i)
                store.mutate([&](Project& p) { edit(p, i); });
        }));
        undos.push_back(elapsedMs([&] {
            for (int i = 0; i < kSteps; ++i)
                store.undo();
        }));
        redos.push_back(elapsedMs([&] {
            for (int i = 0; i < kSteps; ++i)
                store.redo();
        }));
        if (store.revision() != 3 * kSteps || store.undoStack().size() != kSteps) {
            std::printf("Olvo: the store's history is not as expected\n");
            std::exit(1);
        }
    }
    return {median(edits), median(undos), median(redos), median(bare)};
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

void print(const char* name, const Figures& f)
{
    std::printf("%-18s %8.2f %8.2f %8.2f %8.2f %16.2f\n", name, f.edits, f.undos, f.redos,
                f.edits + f.undos + f.redos, f.bare);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Project project = bench::makeReferenceProject(2000);
    std::printf("project: %lld clips, %lld texts (all following clips), %lld other items\n",
                qlonglong(project.videoClips.size()), qlonglong(project.textOverlays.size()),
                qlonglong(project.overlays.size() + project.audioClips.size() + project.stickers.size()));
    std::printf("median of %d runs, milliseconds for %d steps each\n", kRuns, kSteps);
    std::printf("%-18s %8s %8s %8s %8s %16s\n", "edit", "edits", "undos", "redos", "total", "bare changes");

    // Trims a main-track clip and ripples: every text over the main track is
    // looked at and most of them move.
    print("main-track trim", measure(project, [](Project& p, int i) {
              const qsizetype index = qsizetype(i * 7) % p.videoClips.size();
              p.videoClips[index].timelineRange.duration -= 0.01;
              p.rippleMainTrack();
          }));
    // Changes one text's words: the main track stays, so no text is looked at.
    print("text edit", measure(project, [](Project& p, int i) {
              p.textOverlays[qsizetype(i) % p.textOverlays.size()].text = QStringLiteral("Edited %1").arg(i);
          }));

    std::vector<Project> sink(kSteps);
    const double copies = median([&] {
        std::vector<double> runs;
        for (int run = 0; run < kRuns; ++run)
            runs.push_back(elapsedMs([&] {
                for (int i = 0; i < kSteps; ++i)
                    sink[std::size_t(i)] = deepCopy(project);
            }));
        return runs;
    }());
    std::printf("reference: %d deep copies of the project: %.2f ms\n", kSteps, copies);
    return 0;
}
