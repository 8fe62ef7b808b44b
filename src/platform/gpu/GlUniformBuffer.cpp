/*
 * Keeps a parameter block in a GL buffer: write() fills it and bind() attaches it to an indexed
 * binding point.
 */
#include "platform/gpu/GlUniformBuffer.h"

#include "platform/gpu/GlUtil.h"

namespace olvo {

GlUniformBuffer::GlUniformBuffer()
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    m_buffer = GlName(buffer, &glutil::deleteBuffer);
}

void GlUniformBuffer::write(const void* data, std::size_t size)
{
    glutil::clearErrors();
    glBindBuffer(GL_UNIFORM_BUFFER, m_buffer.get());
    // m_size starts at 0, so a first write of 64 bytes allocates storage; further 64-byte writes
    // reuse it.
    if (size == m_size) {
        glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(size), data);
    } else {
        glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(size), data, GL_DYNAMIC_DRAW);
        m_size = size;
    }
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glutil::throwOnError("writing a uniform buffer");
}

void GlUniformBuffer::bind(unsigned binding) const
{
    glBindBufferBase(GL_UNIFORM_BUFFER, binding, m_buffer.get());
}

} // namespace olvo
