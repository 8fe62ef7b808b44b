#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <memory>

class QMenu;

namespace olvo {

// The small square icon button of the docks: a symbol centred on a rounded
// square. By default the header button: 20 × 20 on the raised colour,
// corner radius 5, the symbol at 10 points in white, or in the secondary
// text colour at 40 % while disabled. The whole square takes the click; the
// tooltip shows in both states.
class DockButton : public QAbstractButton {
    Q_OBJECT

public:
    struct Look {
        QSize size {20, 20};
        QColor fill;         // Theme::raised() when invalid
        QColor symbolColour; // white when invalid
        qreal symbolPoints = 10;
        qreal radius = 5;
    };

    DockButton(const QString& symbol, const QString& help, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    void setLook(const Look& look);
    const Look& look() const { return m_look; }
    // The symbol's colour as drawn now.
    QColor symbolColour() const;

    QSize sizeHint() const override { return m_look.size; }
    QSize minimumSizeHint() const override { return m_look.size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    Look m_look;
};

// The accent "+" button of the dock add menus. Its menu is built afresh
// each time it opens, from what is known at that moment.
class DockMenuButton : public DockButton {
    Q_OBJECT

public:
    using Builder = std::function<void(QMenu&)>;

    DockMenuButton(const QString& help, Builder build, QWidget* parent = nullptr);

    // The menu as it would open now, owned by the caller.
    std::unique_ptr<QMenu> makeMenu();

signals:
    // The button was shown (with its dock).
    void shown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openMenu();

    Builder m_build;
};

} // namespace olvo
