#pragma once

#include <QWidget>

class QVBoxLayout;

namespace olvo {

// The container a tool panel puts its content in, at the full width offered.
// Whether the panel scrolls and whether it is tall travel with the body for
// the pane that hosts it; they do not change its layout.
class PanelBody : public QWidget {
    Q_OBJECT

public:
    struct Options {
        bool scrolls = false;
        bool tall = false;
    };

    explicit PanelBody(Options options, QWidget* parent = nullptr);

    bool scrolls() const { return m_options.scrolls; }
    bool tall() const { return m_options.tall; }
    // The column the content goes in.
    QVBoxLayout* column() const { return m_column; }

private:
    Options m_options;
    QVBoxLayout* m_column = nullptr;
};

} // namespace olvo
