#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace olvo {

// The message a tool panel shows while there is nothing for it to edit: a
// symbol over a message (its lines centred), both in the secondary colour,
// taking the full width, at least 64 px high, padded 6 px above and below.
class PanelPrompt : public QWidget {
    Q_OBJECT

public:
    PanelPrompt(const QString& message, const QString& systemImage, QWidget* parent = nullptr);

    QString message() const;
    const QString& systemImage() const { return m_systemImage; }
    QLabel* messageLabel() const { return m_message; }

private:
    QString m_systemImage;
    QLabel* m_message = nullptr;
};

} // namespace olvo
