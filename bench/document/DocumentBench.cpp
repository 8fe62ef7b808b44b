// Prints the cost of encoding, decoding and copying generated projects.
// Copying must stay constant whatever the size: the lists are shared. The
// largest, 1,600 items in each of its five lists, comes close to both limits
// of the reader (2,000 items in a list, a document of 16 MB).
#include "ReferenceProject.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace olvo;

namespace {

template <typename Fn>
double medianMicroseconds(int runs, Fn&& fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    std::printf("items   encode (ms)  decode (ms)  document (KiB)  copy (ns)\n");
    for (int items : {200, 2000, 8000}) {
        const Project project = bench::makeReferenceProject(items);
        QByteArray text;
        const double encode = medianMicroseconds(5, [&] { text = project.encodeJSON(); });
        Project decoded;
        const double decode = medianMicroseconds(5, [&] { decoded = Project::decodeJSON(text); });
        if (!(decoded == project)) {
            std::printf("Olvo: decoded project differs from the original\n");
            return 1;
        }
        constexpr int kCopies = 100000;
        std::vector<Project> sink(16);
        const double copyTotal = medianMicroseconds(5, [&] {
            for (int i = 0; i < kCopies; ++i)
                sink[std::size_t(i) & 15] = project;
        });
        std::printf("%5d   %10.2f  %11.2f  %14.1f  %9.1f\n", items, encode / 1000.0, decode / 1000.0,
                    double(text.size()) / 1024.0, copyTotal * 1000.0 / kCopies);
    }
    return 0;
}
