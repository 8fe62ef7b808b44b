/*
 * Sets up an empty column without margins or spacing, so the content reaches the edges of the
 * body.
 */
#include "editor/panels/PanelBody.h"

#include <QVBoxLayout>

namespace olvo {

PanelBody::PanelBody(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
}

} // namespace olvo
