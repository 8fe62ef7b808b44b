#include "app/window/ShortcutsSheet.h"

#include "engine/Theme.h"
#include "ui/StudioStyle.h"
#include "ui/TextLabels.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace olvo {


const QList<ShortcutsSheet::Group>& ShortcutsSheet::groups()
{
    static const QList<Group> list{
        {QStringLiteral("Playback"),
         {
             {QStringLiteral("Space"), QStringLiteral("Play / pause")},
             {QStringLiteral("J  K  L"), QStringLiteral("Shuttle back · stop · forward (press again to speed up)")},
             {QStringLiteral("←  →"), QStringLiteral("Previous / next frame")},
             {QStringLiteral("Shift+←  Shift+→"), QStringLiteral("Back / forward one second")},
             {QStringLiteral("↑  ↓"), QStringLiteral("Previous / next cut")},
             {QStringLiteral("Home  End"), QStringLiteral("Go to start / end")},
         }},
        {QStringLiteral("Editing"),
         {
             {QStringLiteral("Ctrl+B"), QStringLiteral("Split at playhead")},
             {QStringLiteral("Q"), QStringLiteral("Trim start to playhead")},
             {QStringLiteral("W"), QStringLiteral("Trim end to playhead")},
             {QStringLiteral("Ctrl+D"), QStringLiteral("Duplicate")},
             {QStringLiteral("⌫"), QStringLiteral("Delete (everything selected)")},
             {QStringLiteral("Ctrl+click"), QStringLiteral("Add to / remove from selection")},
             {QStringLiteral("Shift+click"), QStringLiteral("Select a run of clips")},
             {QStringLiteral("Ctrl+A"), QStringLiteral("Select all")},
             {QStringLiteral("Alt+K"), QStringLiteral("Add / remove keyframe")},
             {QStringLiteral("Esc"), QStringLiteral("Deselect")},
             {QStringLiteral("Ctrl+Z  Ctrl+Shift+Z"), QStringLiteral("Undo / redo")},
         }},
        {QStringLiteral("Timeline"),
         {
             {QStringLiteral("Ctrl+=  Ctrl+-"), QStringLiteral("Zoom in / out")},
             {QStringLiteral("Shift+Z"), QStringLiteral("Zoom to fit")},
             {QStringLiteral("N"), QStringLiteral("Snapping on / off")},
         }},
        {QStringLiteral("Project"),
         {
             {QStringLiteral("Ctrl+N"), QStringLiteral("New project")},
             {QStringLiteral("Ctrl+I"), QStringLiteral("Import media")},
             {QStringLiteral("Ctrl+S"), QStringLiteral("Save now")},
             {QStringLiteral("Ctrl+E"), QStringLiteral("Export video")},
             {QStringLiteral("Ctrl+Alt+E"), QStringLiteral("Export current frame as image")},
             {QStringLiteral("Ctrl+1  Ctrl+2"), QStringLiteral("Live / Studio")},
             {QStringLiteral("Ctrl+M"), QStringLiteral("Mark a moment while live")},
         }},
    };
    return list;
}

ShortcutsSheet::ShortcutsSheet(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    setFixedSize(sheetWidth, sheetHeight);
    setModal(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->addWidget(makeTextLabel(windowTitle(), studioFont(15, QFont::Bold), Theme::white(), this));
    header->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(done);
    column->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, QColor(255, 255, 255, 26));
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("shortcutsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    // The sheet's surface shows through the scrolled grid.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, #shortcutsGrid"
                                         " { background: transparent; border: none; }"));
    scroll->setWidget(makeGrid());
    column->addWidget(scroll, 1);
}

QWidget* ShortcutsSheet::makeGrid()
{
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("shortcutsGrid"));
    grid->setAutoFillBackground(false);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setVerticalSpacing(18);
    layout->setHorizontalSpacing(16);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    layout->setColumnMinimumWidth(0, 10);
    layout->setColumnMinimumWidth(1, 10);

    const QFont titleFont = monospacedFont(10, QFont::Bold);
    const QFont keyFont = monospacedFont(11, QFont::DemiBold);
    const QFont descriptionFont = studioFont(11);
    int index = 0;
    for (const Group& group : groups()) {
        auto* cell = new QWidget(grid);
        cell->setObjectName(QStringLiteral("group:") + group.title);
        auto* lines = new QVBoxLayout(cell);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(7);
        lines->addWidget(makeTextLabel(group.title.toUpper(), titleFont, Theme::accent(), cell));
        for (const Row& row : group.rows) {
            auto* line = new QHBoxLayout;
            line->setSpacing(10);
            QLabel* keys = makeTextLabel(row.keys, keyFont, Theme::white(), cell);
            keys->setObjectName(QStringLiteral("keys"));
            keys->setFixedWidth(keyColumnWidth);
            keys->setWordWrap(true);
            keys->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            QLabel* description = makeTextLabel(row.description, descriptionFont, Theme::secondaryText(), cell);
            description->setObjectName(QStringLiteral("description"));
            description->setWordWrap(true);
            description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            line->addWidget(keys, 0, Qt::AlignTop);
            line->addWidget(description, 1, Qt::AlignTop);
            lines->addLayout(line);
        }
        lines->addStretch(1);
        layout->addWidget(cell, index / 2, index % 2, Qt::AlignTop);
        ++index;
    }
    layout->setRowStretch(layout->rowCount(), 1);
    return grid;
}

void ShortcutsSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::surface());
}

} // namespace olvo
