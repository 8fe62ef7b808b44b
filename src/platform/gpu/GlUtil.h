#pragma once

// Helpers shared by the sources of this folder; not part of its interface.

#include <GLES3/gl3.h>

#include <QString>

namespace olvo::glutil {

// Throws GpuError (outOfMemory for GL_OUT_OF_MEMORY, driver otherwise) when
// the GL error flag is set; `what` names the operation in the message.
void throwOnError(const char* what);

// Clears any pending GL error flags so that the next check sees only its own.
void clearErrors();

// Whether the current context offers the named GL extension.
bool hasExtension(const char* name);

// The largest texture side of the current context.
int maxTextureSize();

// The info log of a shader or a program, trimmed; `silent` when it is empty.
QString infoLog(GLuint object, bool isProgram, const char* silent);

// The current EGL context of the calling thread (null without one), used to
// tie GL objects to the context that made them.
void* currentContext();

// Deletes one buffer name; the deleter GlName calls for buffers.
void deleteBuffer(unsigned name);

} // namespace olvo::glutil
