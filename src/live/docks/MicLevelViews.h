#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace olvo {

namespace live {
class AudioLevelMeter;
}

// The microphone level as a bar across the space it is given: a white
// capsule at 12 % (the track) and, from the leading edge, a green capsule
// as wide as the level (none while muted). Changes of the width ease out
// over 0.08 s.
class MicLevelBar : public QWidget {
    Q_OBJECT

public:
    explicit MicLevelBar(live::AudioLevelMeter& meter, QWidget* parent = nullptr);

    bool isMuted() const { return m_muted; }
    void setMuted(bool muted);
    // The fill's width as the level and mute give it, and as drawn now.
    double targetFillWidth() const;
    double shownFillWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();

    live::AudioLevelMeter& m_meter;
    bool m_muted = false;
    double m_shown = 0;
    QVariantAnimation m_ease;
};

// The microphone symbol filled from the bottom by the level: the outline
// in white with the filled symbol in `tint` over it, masked to the lower
// fill fraction (empty at 0.02 and below, else at least 15 %). While muted:
// the struck-through symbol in the accent colour alone. Changes of the fill
// ease out over 0.08 s.
class MicLevelIcon : public QWidget {
    Q_OBJECT

public:
    // `points`: the symbol's size.
    MicLevelIcon(live::AudioLevelMeter& meter, qreal points, const QColor& tint, QWidget* parent = nullptr);

    bool isMuted() const { return m_muted; }
    void setMuted(bool muted);
    double targetFill() const;
    double shownFill() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    live::AudioLevelMeter& m_meter;
    qreal m_points;
    QColor m_tint;
    bool m_muted = false;
    double m_shown = 0;
    QVariantAnimation m_ease;
};

} // namespace olvo
