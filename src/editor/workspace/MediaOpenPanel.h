#pragma once

#include <QFileDialog>
#include <QList>
#include <QString>
#include <QUrl>

class QWidget;

namespace olvo {

// The open panel through which media comes into the editor: the menu's
// "Import Media…", the library's "Import…" button and the tool panels'
// pickers all show this one, with the same filters (every kind the program
// reads) and the same starting folder.
class MediaOpenPanel {
public:
    static inline const QString importTitle = QStringLiteral("Import Media");

    // A panel for several files (the imports) or for one (a picker, whose
    // title says what the file is for). The caller shows it and owns it.
    static QFileDialog* create(QWidget* parent, QFileDialog::FileMode mode, const QString& title = importTitle);
    // Shows such a panel modally: the chosen files in the panel's order,
    // none when it was dismissed.
    static QList<QUrl> choose(QFileDialog::FileMode mode, const QString& title = importTitle);
};

} // namespace olvo
