#pragma once

#include <QString>

#include <stdexcept>

namespace olvo {

// What the composition builder and the compositor fail with. A kind's code
// is its position in the enumeration, counted from 0.
class CompositorError : public std::runtime_error {
public:
    enum class Kind {
        noGpuDevice,            // not thrown: a missing GPU stops the program when a compositor is made
        pipelineCreationFailed, // no vertex shader in the shader library: every frame fails; a single
                                // pipeline that does not build is reported and left out instead
        noRenderContext,        // no main video tracks, or a request whose instruction is not ours
        noDestinationBuffer,    // no output frame to render into
        textureCreationFailed,  // the output or a command could not be set up on the GPU
    };

    explicit CompositorError(Kind kind);

    Kind kind() const { return m_kind; }
    int code() const { return int(m_kind); }
    static QString description(Kind kind);

    friend bool operator==(const CompositorError& a, const CompositorError& b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

} // namespace olvo
