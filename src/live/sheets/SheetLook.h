#pragma once

class QWidget;

namespace olvo {

// The size rule of the live sheets: between `width` and `width` + 40 points
// wide and between `height` and `height` + 60 high, at the smallest at first.
void sheetFrame(QWidget& sheet, int width, int height);

} // namespace olvo
