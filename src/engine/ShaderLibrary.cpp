/*
 * Holds shader sources as plain text and puts a complete one together on request. function() finds
 * the file, lets expand() replace its include lines recursively, and then inserts the defines. The
 * stored texts are never changed, so one library can serve many variants of a shader.
 */
#include "engine/ShaderLibrary.h"

#include <QDir>
#include <QFile>

#include <sstream>

namespace olvo {

namespace {

const char* const resourceFolder = ":/olvo/shaders";

// How deep includes may nest before the library counts a loop.
constexpr int maxIncludeDepth = 8;

} // namespace

ShaderLibrary::ShaderLibrary(std::map<std::string, std::string> files)
    : m_files(std::move(files))
{
}

ShaderLibrary ShaderLibrary::builtIn()
{
    std::map<std::string, std::string> files;
    const QDir folder(QString::fromLatin1(resourceFolder));
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        // A file that cannot be opened is left out, and shows up later as a missing function or an
        // #error line.
        if (file.open(QIODevice::ReadOnly))
            files.emplace(name.toStdString(), file.readAll().toStdString());
    }
    return ShaderLibrary(std::move(files));
}

std::optional<std::string> ShaderLibrary::function(const std::string& name, const std::string& defines) const
{
    const std::string fileName = name + (name == clipVertex ? ".vert" : ".frag");
    const auto file = m_files.find(fileName);
    if (file == m_files.end())
        return std::nullopt;
    std::string source = expand(file->second, 0);
    if (!defines.empty()) {
        // GLSL wants #version ahead of everything else, so defines go after that line: for
        // "#version 300 es" the newline is at 15 and the insertion at 16. Without a version line
        // they go to the front.
        const std::size_t afterVersion = source.rfind("#version", 0) == 0 ? source.find('\n') + 1 : 0;
        source.insert(afterVersion, defines);
    }
    return source;
}

std::string ShaderLibrary::expand(const std::string& text, int depth) const
{
    static const std::string directive = "#include \"";
    std::istringstream lines(text);
    std::string out;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(directive, 0) == 0) {
            const std::size_t end = line.find('"', directive.size());
            const std::string included = line.substr(directive.size(), end - directive.size());
            const auto file = m_files.find(included);
            // The depth limit ends the recursion when files include each other: an include met at
            // depth 8 becomes an #error line.
            if (file == m_files.end() || depth >= maxIncludeDepth)
                out += "#error the shader library cannot include \"" + included + "\"\n";
            else
                out += expand(file->second, depth + 1);
            continue;
        }
        out += line;
        out += '\n';
    }
    return out;
}

} // namespace olvo
