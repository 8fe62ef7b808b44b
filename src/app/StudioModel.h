#pragma once

#include <QObject>

#include <optional>

namespace olvo {

// The root object of the application. For now it carries the fraction of
// the open project's media that has arrived while a download wait runs.
class StudioModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<double> downloadProgress READ downloadProgress WRITE setDownloadProgress NOTIFY
                   downloadProgressChanged)

public:
    explicit StudioModel(QObject* parent = nullptr);

    // None while no download wait runs; otherwise a fraction from 0 to 1.
    std::optional<double> downloadProgress() const { return m_downloadProgress; }
    void setDownloadProgress(std::optional<double> progress);

    // Publishes `fraction` as downloadProgress from a task of its own on this
    // object's thread. Callable from any thread; returns at once.
    void reportDownloadProgress(double fraction);

signals:
    void downloadProgressChanged();

private:
    std::optional<double> m_downloadProgress;
};

} // namespace olvo
