#pragma once

#include "platform/gpu/GlName.h"

#include <cstddef>
#include <type_traits>

namespace olvo {

// A uniform buffer holding one parameter block that shaders read as a
// uniform block; the host struct must follow the block's std140 layout.
class GlUniformBuffer {
public:
    GlUniformBuffer();

    // Replaces the buffer's contents with `size` bytes.
    void write(const void* data, std::size_t size);

    template <typename Block>
    void write(const Block& block)
    {
        static_assert(std::is_trivially_copyable_v<Block>, "a uniform block is plain data");
        write(&block, sizeof(Block));
    }

    // Binds the buffer to uniform buffer binding `binding` (see
    // GlProgram::bindUniformBlock).
    void bind(unsigned binding) const;

    std::size_t size() const { return m_size; }

private:
    GlName m_buffer;
    std::size_t m_size = 0;
};

} // namespace olvo
