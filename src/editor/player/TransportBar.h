#pragma once

#include "editor/player/PlayerGlyphs.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;

namespace olvo {

class StudioModel;

// A plain button that draws one player glyph: the small transport buttons
// (a 24 × 24 pt frame, 12 pt glyph in the secondary text colour) and the play
// button (34 × 28 pt on a raised rounded rectangle, 15 pt glyph in white).
class TransportButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Style { small, play };

    TransportButton(PlayerGlyph glyph, Style style, QWidget* parent = nullptr);

    PlayerGlyph glyph() const { return m_glyph; }
    void setGlyph(PlayerGlyph glyph);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlayerGlyph m_glyph;
    Style m_style;
};

// The row under the preview: shuttle back 2 s, previous frame, play or
// pause, next frame, shuttle forward 2 s, and the playhead's time with the
// project's duration. Jumps and steps move the store's playhead and seek the
// player exactly there, playing or not. The keys named in the tooltips are
// the application key monitor's; the buttons have no shortcuts of their own.
class TransportBar : public QWidget {
    Q_OBJECT

public:
    static constexpr double jumpSeconds = 2;

    explicit TransportBar(StudioModel& model, QWidget* parent = nullptr);

    // Where a jump or step from `playhead` by `delta` seconds lands: no later
    // than `duration`, and 0 for anything below 0 or not a number.
    static double steppedTime(double playhead, double delta, double duration);

    // Moves the playhead by `direction` × 2 s, or by `direction` frames.
    void jump(int direction);
    void step(int direction);

    TransportButton* shuttleBackButton() const { return m_back; }
    TransportButton* previousFrameButton() const { return m_previous; }
    TransportButton* playButton() const { return m_play; }
    TransportButton* nextFrameButton() const { return m_next; }
    TransportButton* shuttleForwardButton() const { return m_forward; }
    QLabel* timeLabel() const { return m_time; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void moveBy(double delta);
    void updatePlayButton();
    void updateTime();

    StudioModel& m_model;
    TransportButton* m_back = nullptr;
    TransportButton* m_previous = nullptr;
    TransportButton* m_play = nullptr;
    TransportButton* m_next = nullptr;
    TransportButton* m_forward = nullptr;
    QLabel* m_time = nullptr;
};

} // namespace olvo
