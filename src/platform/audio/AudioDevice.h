#pragma once

#include <QString>

#include <vector>

namespace olvo {

// A sink (an output), a source (a microphone or line input) or the monitor
// of a sink (what that sink plays, as a source), as the sound server names it.
struct AudioDevice {
    enum class Kind { sink, source, monitor };

    QString name;        // the server's name, used to open a stream on the device
    QString description; // the human-readable name
    Kind kind = Kind::sink;
    QString monitorSource; // sinks: the name of their monitor source
    QString monitoredSink; // monitors: the name of the sink they monitor
    int sampleRate = 0;
    int channels = 0;
};

// The devices of the sound server at one moment.
struct AudioDeviceList {
    std::vector<AudioDevice> sinks;
    std::vector<AudioDevice> sources; // inputs and monitors
    QString defaultSink;
    QString defaultSource;

    // The source that carries what the desktop plays: the default sink's
    // monitor. Null when there is no default sink or it has no monitor.
    const AudioDevice* desktopAudio() const;
    // The sources that are not monitors, in the server's order.
    std::vector<AudioDevice> microphones() const;
    const AudioDevice* findSink(const QString& name) const;
    const AudioDevice* findSource(const QString& name) const;
};

} // namespace olvo
