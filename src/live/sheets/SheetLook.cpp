#include "live/sheets/SheetLook.h"

#include <QWidget>

namespace olvo {

void sheetFrame(QWidget& sheet, int width, int height)
{
    sheet.setMinimumSize(width, height);
    sheet.setMaximumSize(width + 40, height + 60);
    sheet.resize(width, height);
}

} // namespace olvo
