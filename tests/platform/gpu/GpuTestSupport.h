#pragma once

#include "platform/gpu/BgraImage.h"
#include "platform/gpu/GlProgram.h"
#include "platform/gpu/GlQuad.h"
#include "platform/gpu/GpuContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace olvo::test {

// GlQuad::uprightVertexSource made from gl_VertexID alone, without the
// quad's attribute.
extern const char* const vertexIdVertex;
// Samples `source` at `uv`.
extern const char* const sampleFragment;

// A context current on the test's own thread, with the quad and the
// texture-drawing program made on it.
class GpuTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A program from `fragment` with GlQuad::uprightVertexSource.
    GlProgram program(const std::string& name, const std::string& fragment) const;

    std::unique_ptr<GpuContext> context;
    std::unique_ptr<GlQuad> quad;
    std::unique_ptr<GlProgram> sampler;
};

// A BGRA image whose every pixel differs from its neighbours in every channel,
// so that a flip, a shift or a swap of red and blue all show.
BgraImage patternImage(int width, int height, std::ptrdiff_t stride);

// Whether every channel is within `tolerance` of the expected value.
::testing::AssertionResult near(Bgra actual, Bgra expected, int tolerance = 1);

} // namespace olvo::test
