#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace olvo {

// The live streaming controller. For now it carries only the user-facing
// sentence about the live session that the studio model shows in its
// banner and then clears here.
class LiveController : public QObject {
    Q_OBJECT

public:
    explicit LiveController(QObject* parent = nullptr);

    const std::optional<QString>& message() const { return m_message; }
    // Announces every assignment, also of an equal value, so that the same
    // sentence can be reported twice in a row.
    void setMessage(std::optional<QString> message);

signals:
    void messageChanged(const std::optional<QString>& message);

private:
    std::optional<QString> m_message;
};

} // namespace olvo
