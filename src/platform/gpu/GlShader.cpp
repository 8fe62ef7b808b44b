/*
 * Compiles one shader stage and turns a failed compile into an error a shader writer can act on.
 * The constructor hands the source to GL and checks the compile status; on failure it fetches the
 * driver's log, and annotate() puts the quoted source line under each message that names one.
 */
#include "platform/gpu/GlShader.h"

#include "platform/gpu/GlUtil.h"
#include "platform/gpu/GpuError.h"

#include <QRegularExpression>
#include <QStringList>


namespace olvo {

namespace {

void deleteShader(unsigned name)
{
    glDeleteShader(name);
}

// The compiler's log with the source line each message points at quoted
// beneath it. Logs name lines as "0:12(3): error: …" (Mesa) or
// "ERROR: 0:12: …" (most others).
QString annotate(const QString& log, std::string_view source)
{
    const QStringList sourceLines = QString::fromUtf8(source.data(), qsizetype(source.size())).split(QLatin1Char('\n'));
    // Captures the number after the first colon: 12 from both "0:12(3): error" and "ERROR: 0:12:
    // error".
    static const QRegularExpression lineReference(QStringLiteral("(?:^|\\s)\\d+:(\\d+)[(:]"));
    QStringList out;
    for (const QString& message : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        out << message;
        const QRegularExpressionMatch match = lineReference.match(message);
        if (!match.hasMatch())
            continue;
        const int line = match.captured(1).toInt();
        // Logs count lines from 1, the list from 0, so 12 quotes sourceLines[11]. A number outside
        // the source leaves the message unquoted.
        if (line >= 1 && line <= sourceLines.size())
            out << QStringLiteral("%1 | %2").arg(line, 5).arg(sourceLines[line - 1]);
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace

GlShader::GlShader(Stage stage, std::string name, std::string_view source)
    : m_stage(stage)
    , m_name(std::move(name))
{
    const GLuint shader = glCreateShader(stage == Stage::vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (shader == 0)
        glutil::throwOnError("creating a shader");
    m_shader = GlName(shader, &deleteShader);
    const GLchar* text = source.data();
    // The length is passed because a string_view need not end in a NUL.
    const GLint length = GLint(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        const QString what = stage == Stage::vertex ? QStringLiteral("vertex") : QStringLiteral("fragment");
        const QString log = glutil::infoLog(shader, false, "(the compiler gave no message)");
        // Uses m_name since `name` has been moved from.
        throw GpuError(GpuError::Kind::shaderCompile,
                       QStringLiteral("%1 shader \"%2\"\n%3")
                           .arg(what, QString::fromStdString(m_name), annotate(log, source)));
    }
}

} // namespace olvo
