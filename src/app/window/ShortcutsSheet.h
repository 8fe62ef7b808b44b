#pragma once

#include <QDialog>
#include <QList>
#include <QString>

namespace olvo {

// The sheet that lists the keyboard shortcuts and the timeline's click
// modifiers in four groups: fixed text, written for the user, not read from
// the menus or the key monitor. Esc and "Done" close it.
class ShortcutsSheet : public QDialog {
    Q_OBJECT

public:
    struct Row {
        QString keys;        // alternatives two spaces apart: "J  K  L"
        QString description;
    };
    struct Group {
        QString title;
        QList<Row> rows;
    };

    static constexpr int sheetWidth = 640;
    static constexpr int sheetHeight = 460;
    static constexpr int keyColumnWidth = 88;

    // Playback, Editing, Timeline, Project: 27 rows in all.
    static const QList<Group>& groups();

    explicit ShortcutsSheet(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeGrid();
};

} // namespace olvo
