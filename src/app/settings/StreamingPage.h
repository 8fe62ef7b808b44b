#pragma once

#include "streaming/session/LiveController.h"
#include "streaming/control/LiveSettings.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <functional>

class QHBoxLayout;
class QLabel;

namespace olvo {

class OptionTile;
class SettingsModule;
class SettingsSwitch;

// The Streaming page of the settings window: quality, frame rate, format and
// local recording of the live controller's settings, with a summary row of
// the current output. Every click assigns the whole settings record to the
// controller, which saves it; the page keeps nothing of its own and redraws
// whenever the controller publishes its settings or phase.
class StreamingPage : public QWidget {
    Q_OBJECT

public:
    explicit StreamingPage(LiveController& live, QWidget* parent = nullptr);

    // "1.2 Mbps", "3 Mbps".
    static QString bitrateLabel(qint64 bitsPerSecond);
    // "≈ 19 MB / min  ·  ≈ 1.1 GB / hour" for the settings' quality and audio.
    static QString sizeEstimate(const LiveSettings& settings);
    // "540p", "720p", "1080p".
    static QString qualityLabel(LiveSettings::Quality quality);
    // Bars lit for a quality: 1, 2 or 3.
    static int qualityLevel(LiveSettings::Quality quality);
    // The colour of bar n (1…3) of a quality's level meter.
    static QColor levelBarColor(int level, int bar, bool tileSelected);

    // What the page shows, for its tests.
    QString summaryWord() const;
    QStringList summaryChips() const;
    bool showsNextStreamNote() const;
    QString sizeEstimateText() const;
    OptionTile* qualityTile(LiveSettings::Quality quality) const;
    OptionTile* frameRateTile(int framesPerSecond) const;
    OptionTile* formatTile(LiveSettings::Orientation orientation) const;
    // The tile of streaming both formats at once (Live's "Both").
    OptionTile* bothFormatsTile() const { return m_bothTile; }
    QWidget* formatRow() const { return m_formatRow; }
    SettingsModule* formatModule() const { return m_formatModule; }
    SettingsSwitch* recordSwitch() const { return m_recordSwitch; }

private:
    QWidget* makeSummaryRow();
    SettingsModule* makeQualityModule();
    SettingsModule* makeFrameRateModule();
    SettingsModule* makeFormatModule();
    SettingsModule* makeRecordingModule();
    // A tile at the end of the row whose click applies `edit` to the settings.
    OptionTile* addTile(QHBoxLayout* row, const QString& text, QWidget* label, std::function<void(LiveSettings&)> edit);
    void change(const std::function<void(LiveSettings&)>& edit);
    void refresh();
    bool isLive() const;

    LiveController& m_live;
    QWidget* m_dot = nullptr;
    QLabel* m_summaryWord = nullptr;
    std::array<QLabel*, 5> m_chips{};
    QLabel* m_nextStreamNote = nullptr;
    std::array<OptionTile*, 3> m_qualityTiles{};
    std::array<OptionTile*, 2> m_frameRateTiles{};
    std::array<OptionTile*, 2> m_formatTiles{};
    OptionTile* m_bothTile = nullptr;
    QWidget* m_formatRow = nullptr;
    SettingsModule* m_formatModule = nullptr;
    QLabel* m_estimate = nullptr;
    SettingsSwitch* m_recordSwitch = nullptr;
};

} // namespace olvo
