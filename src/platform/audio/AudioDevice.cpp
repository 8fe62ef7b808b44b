/*
 * Looks up devices by name in a list already fetched from the server. The find methods and
 * desktopAudio() return pointers into the list's own vectors, valid until those change or the list
 * is destroyed, while microphones() returns copies.
 */
#include "platform/audio/AudioDevice.h"

#include <algorithm>

namespace olvo {

namespace {

const AudioDevice* findIn(const std::vector<AudioDevice>& devices, const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const AudioDevice& d) { return d.name == name; });
    return it == devices.end() ? nullptr : &*it;
}

} // namespace

const AudioDevice* AudioDeviceList::desktopAudio() const
{
    // Follows names in two steps: default sink, then its monitor source. An empty or unknown name
    // at either step gives null.
    const AudioDevice* sink = findSink(defaultSink);
    return sink ? findSource(sink->monitorSource) : nullptr;
}

std::vector<AudioDevice> AudioDeviceList::microphones() const
{
    std::vector<AudioDevice> result;
    std::copy_if(sources.begin(), sources.end(), std::back_inserter(result),
                 [](const AudioDevice& d) { return d.kind == AudioDevice::Kind::source; });
    return result;
}

const AudioDevice* AudioDeviceList::findSink(const QString& name) const
{
    return findIn(sinks, name);
}

const AudioDevice* AudioDeviceList::findSource(const QString& name) const
{
    return findIn(sources, name);
}

} // namespace olvo
