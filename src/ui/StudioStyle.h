#pragma once

#include <QColor>
#include <QFont>

class QApplication;

namespace olvo {

// Gives the application the studio's dark look: a palette built from the
// theme colours and one style sheet for the common controls. Call once, after
// the QApplication exists and before the first window is shown.
void applyStudioStyle(QApplication& application);

// The colour with its opacity replaced (0…1).
QColor withAlpha(QColor color, double alpha);

// The interface font at a pixel size (the sizes the screens are laid out in).
QFont studioFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// The interface font with figures of equal width, for clocks and counters that
// change while the user watches them.
QFont studioMonospacedDigitFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace olvo
