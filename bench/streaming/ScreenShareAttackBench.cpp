// A hostile desktop against the Wayland screen share: the tests' hostile
// portal (answers of another type, silence, quitting, huge and unclean
// texts and tokens) and the tests' PipeWire screen (buffers that can't be
// read, a pointer bitmap out of bounds, a huge screen, the huge one in a
// process of its own so that its memory is not counted here). Per attack:
// what the start gave and after how long, the pictures that came, what the
// source was told, the peak memory of the capturing process and how long
// its stop took. Needs the test services' PipeWire and session bus (the
// variables of scripts/test-services.sh start pipewire DIR, DIR/pipewire.env).
//
//   olvo-bench-screen-share-attacks                 every attack, each in a process of its own
//   olvo-bench-screen-share-attacks --attack NAME   one attack

#include "platform/capture/PortalScreenCapture.h"

#include "support/AttackFigures.h"
#include "support/screencast/HostileScreenCastPortal.h"
#include "support/screencast/TestScreenProducer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using namespace olvo;
using test::HostileScreenCastPortal;
using test::TestScreenProducer;
using Misdeed = HostileScreenCastPortal::Misdeed;

struct Attack {
    const char* name;
    const char* step = "";
    Misdeed misdeed = Misdeed::none;
    QString text;
    TestScreenProducer::Fault fault = TestScreenProducer::Fault::none;
    int width = 64;
    int height = 48;
    bool pointer = false;
};

const QList<Attack> attacks = {
    {"streams a(si)", "Start", Misdeed::streamsAsStringIntPairs},
    {"streams a{su}", "Start", Misdeed::streamsAsStringMap},
    {"streams a(u)", "Start", Misdeed::streamsAsBareNodes},
    {"response (s, a{sv})", "CreateSession", Misdeed::responseOfAnotherType},
    {"CreateSession unanswered", "CreateSession", Misdeed::neverRespond},
    {"quits during the picker", "Start", Misdeed::quitWhilePicking},
    {"error text 1 MB", "SelectSources", Misdeed::failWithText, HostileScreenCastPortal::longUglyText()},
    {"token 1 MB", "", Misdeed::tokenOfText, HostileScreenCastPortal::longUglyText()},
    {"token 16 MB", "", Misdeed::tokenOfText, QString(16 << 20, QLatin1Char('t'))},
    {"token with ESC CR LF", "", Misdeed::tokenOfText, QStringLiteral("abc\x1b[2J\r\ndef")},
    {"stride short of a row", "", Misdeed::none, {}, TestScreenProducer::Fault::shortStride},
    {"chunk at the end", "", Misdeed::none, {}, TestScreenProducer::Fault::offsetAtEnd},
    {"empty chunk", "", Misdeed::none, {}, TestScreenProducer::Fault::emptyChunk},
    {"picture past the buffer", "", Misdeed::none, {}, TestScreenProducer::Fault::pictureTooLarge},
    {"pointer offsets wrap", "", Misdeed::none, {}, TestScreenProducer::Fault::wrappingPointer, 64, 48, true},
    {"screen 8192 x 8192", "", Misdeed::none, {}, TestScreenProducer::Fault::none, 8192, 8192},
    {"screen 16384 x 16384", "", Misdeed::none, {}, TestScreenProducer::Fault::none, 16384, 16384},
};

const Attack& attackNamed(const QString& name)
{
    for (const Attack& attack : attacks)
        if (QString::fromLatin1(attack.name) == name)
            return attack;
    std::fprintf(stderr, "Olvo: no attack '%s'\n", qPrintable(name));
    std::exit(2);
}

// What the source is told, where the capture tells anything.
template <typename Options>
void listenForProblems(Options& options, std::mutex& lock, QString& told)
{
    if constexpr (requires { options.onProblem; })
        options.onProblem = [&lock, &told](const std::optional<QString>& problem) {
            std::lock_guard locked(lock);
            if (problem)
                told = *problem;
        };
}

template <typename Options>
void shortenSteps(Options& options)
{
    if constexpr (requires { options.portalStepTimeout; })
        options.portalStepTimeout = std::chrono::milliseconds(10000);
}

// The screen in a process of its own: `--produce W H` prints its node and
// runs until its input closes.
int produce(int width, int height)
{
    TestScreenProducer screen({SharedPixelFormat::bgrx, width, height, 0, std::nullopt});
    screen.show(TestScreenProducer::quadrants(width, height));
    std::printf("%u\n", screen.nodeId());
    std::fflush(stdout);
    char byte = 0;
    while (std::fread(&byte, 1, 1, stdin) == 1) {
    }
    return 0;
}

int runAttack(const QString& program, const Attack& attack)
{
    HostileScreenCastPortal portal;
    if (attack.misdeed != Misdeed::none)
        portal.misbehave(QString::fromLatin1(attack.step), attack.misdeed, attack.text);
    std::unique_ptr<TestScreenProducer> screen;
    QProcess producer;
    if (attack.width * attack.height >= 4096 * 4096) {
        producer.start(program, {QStringLiteral("--produce"), QString::number(attack.width), QString::number(attack.height)});
        if (!producer.waitForReadyRead(120000))
            return 1;
        portal.shareNode(producer.readLine().trimmed().toUInt());
    } else {
        screen = std::make_unique<TestScreenProducer>(
            TestScreenProducer::Layout {SharedPixelFormat::bgrx, attack.width, attack.height, 0, std::nullopt});
        std::optional<TestScreenProducer::Pointer> pointer;
        if (attack.pointer) {
            pointer.emplace();
            pointer->picture = BgraImage(16, 16);
            pointer->picture.fill({255, 255, 255, 255});
            pointer->x = 10;
            pointer->y = 10;
        }
        screen->show(TestScreenProducer::quadrants(attack.width, attack.height), pointer);
        screen->misbehave(attack.fault);
        portal.shareNode(screen->nodeId());
    }

    std::mutex lock;
    QString told;
    std::atomic<int> frames = 0;
    std::atomic<bool> stopping = false;
    PortalScreenCapture::Options options;
    options.rate = CaptureRate::fromFramesPerSecond(30);
    options.stopping = [&stopping] { return stopping.load(); };
    listenForProblems(options, lock, told);
    shortenSteps(options);

    QElapsedTimer since;
    since.start();
    std::unique_ptr<PortalScreenCapture> capture;
    QString outcome;
    qint64 startedMs = -1;
    std::thread starting([&] {
        try {
            capture = std::make_unique<PortalScreenCapture>(
                options, [&frames](std::shared_ptr<const BgraImage>) { ++frames; }, [](const CaptureError&) {});
            outcome = QStringLiteral("started");
        } catch (const CaptureError& error) {
            outcome = QString::fromUtf8(error.what());
        }
        startedMs = since.elapsed();
    });
    // A start still waiting after a minute waits for ever: it is stopped.
    while (startedMs < 0 && since.elapsed() < 60000)
        QThread::msleep(20);
    if (startedMs < 0) {
        stopping = true;
        starting.join();
        outcome = QStringLiteral("still waiting after 60 s (stopped)");
    } else {
        starting.join();
    }

    qint64 stopMs = -1;
    QString token;
    if (capture) {
        token = capture->restoreToken();
        // Pictures for a while, then a stop while the next is being copied.
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < (attack.width > 4096 ? 30000 : 5000) && !(attack.width > 4096 && frames >= 2))
            QThread::msleep(20);
        const int seen = frames;
        while (frames == seen && running.elapsed() < 60000)
            QThread::msleep(5);
        QThread::msleep(attack.width > 4096 ? 300 : 5);
        QElapsedTimer stop;
        stop.start();
        capture->stop();
        stopMs = stop.elapsed();
    }
    QString problem;
    {
        std::lock_guard locked(lock);
        problem = told;
    }
    const auto clean = [](QString text) {
        const qsizetype size = text.size();
        text.replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")), QStringLiteral("^"));
        return QStringLiteral("%1 chars: %2").arg(size).arg(text.left(70));
    };
    std::printf("%-26s %7.2f %6d %8.0f %7lld %8lld  %s | token %lld chars | told: %s\n", attack.name, startedMs / 1000.0,
        int(frames), bench::peakResidentMegabytes(), static_cast<long long>(stopMs),
        static_cast<long long>(outcome.size()), qPrintable(clean(outcome)), static_cast<long long>(token.size()),
        qPrintable(problem.isEmpty() ? QStringLiteral("nothing") : clean(problem)));
    std::fflush(stdout);
    if (producer.state() != QProcess::NotRunning) {
        producer.closeWriteChannel();
        producer.waitForFinished(10000);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--produce")); at >= 0 && at + 2 < arguments.size())
        return produce(arguments[at + 1].toInt(), arguments[at + 2].toInt());
    const qsizetype at = arguments.indexOf(QStringLiteral("--attack"));
    if (at < 0 || at + 1 >= arguments.size()) {
        QStringList names;
        for (const Attack& attack : attacks)
            names.append(QString::fromLatin1(attack.name));
        bench::runEachAttack(arguments[0], names,
            QStringLiteral("%1 %2 %3 %4 %5 %6  %7")
                .arg(QStringLiteral("attack"), -26)
                .arg(QStringLiteral("start s"), 7)
                .arg(QStringLiteral("frames"), 6)
                .arg(QStringLiteral("peak MB"), 8)
                .arg(QStringLiteral("stop ms"), 7)
                .arg(QStringLiteral("outcome"), 8)
                .arg(QStringLiteral("what the start gave | the token kept | what the source was told")));
        return 0;
    }
    return runAttack(arguments[0], attackNamed(arguments[at + 1]));
}
