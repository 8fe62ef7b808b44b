#pragma once

#include <QString>

#include <stdexcept>

namespace olvo {

// A failure of the vision layer. Each kind has a sentence of its own; the
// detail (a path, OpenCV's own words) follows it after a colon.
class VisionError : public std::runtime_error {
public:
    enum class Kind {
        modelMissing,    // no model file where the program looks for it
        modelUnreadable, // the file is there but is not a model OpenCV can run
        invalidImage,    // no pixels, a bad size or a stride shorter than a row
        inferenceFailed, // OpenCV refused to run the model on a frame
    };

    VisionError(Kind kind, const QString& detail);

    Kind kind() const { return m_kind; }
    const QString& detail() const { return m_detail; }
    static QString description(Kind kind);

private:
    Kind m_kind;
    QString m_detail;
};

} // namespace olvo
