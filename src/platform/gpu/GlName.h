#pragma once

namespace olvo {

// Owns one OpenGL object name (a texture, buffer, framebuffer, vertex array,
// shader or program) and deletes it when it goes. The object belongs to the
// context that was current when it was made: deleting it with another
// context current (or none) would hit a foreign object, so then the name is
// left to be freed with its own context and one diagnostic line is printed.
class GlName {
public:
    using Deleter = void (*)(unsigned name);

    GlName() = default;
    GlName(unsigned name, Deleter deleter);
    ~GlName();

    GlName(GlName&& other) noexcept;
    GlName& operator=(GlName&& other) noexcept;
    GlName(const GlName&) = delete;
    GlName& operator=(const GlName&) = delete;

    unsigned get() const { return m_name; }
    explicit operator bool() const { return m_name != 0; }
    void reset();

private:
    unsigned m_name = 0;
    Deleter m_deleter = nullptr;
    void* m_context = nullptr;
};

} // namespace olvo
