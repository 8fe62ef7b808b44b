#pragma once

#include "document/TrimSuggestion.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QTimer;

namespace olvo {

// A plain button whose whole area takes clicks and whose look is the
// widgets laid out in it (it paints nothing itself).
class RowButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit RowButton(QWidget* parent = nullptr);
    QHBoxLayout* row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent*) override {}

private:
    QHBoxLayout* m_row = nullptr;
};

// A label that shows one symbol in one colour.
QLabel* makeSymbolLabel(const QString& symbol, const QColor& tint, int size, QWidget* parent);

// The suggestions of one kind: a header that includes or excludes them all,
// then one row per suggestion with its check mark and its text (which
// previews the cut).
class SuggestionGroupView : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(TrimSuggestion::Kind kind, bool allIncluded)> toggleGroup;
        std::function<void(const TrimSuggestion& suggestion)> toggleSuggestion;
        std::function<void(const TrimSuggestion& suggestion)> preview;
    };

    SuggestionGroupView(TrimSuggestion::Kind kind, const QList<TrimSuggestion>& suggestions, const Actions& actions,
                        QWidget* parent = nullptr);

    static QString kindSymbol(TrimSuggestion::Kind kind);
    // "Silences · 3"
    static QString title(TrimSuggestion::Kind kind, qsizetype count);

    TrimSuggestion::Kind kind() const { return m_kind; }
    bool allIncluded() const { return m_allIncluded; }
    RowButton* header() const { return m_header; }
    QLabel* headerCheck() const { return m_headerCheck; }
    QString headerCheckSymbol() const { return m_headerCheckSymbol; }
    QLabel* totalLabel() const { return m_total; }
    // Per suggestion, in order: its check mark and its text button.
    QList<RowButton*> checkButtons() const { return m_checks; }
    QList<RowButton*> textButtons() const { return m_texts; }
    QStringList checkSymbols() const { return m_checkSymbols; }

private:
    TrimSuggestion::Kind m_kind;
    bool m_allIncluded = false;
    RowButton* m_header = nullptr;
    QLabel* m_headerCheck = nullptr;
    QString m_headerCheckSymbol;
    QLabel* m_total = nullptr;
    QList<RowButton*> m_checks;
    QList<RowButton*> m_texts;
    QStringList m_checkSymbols;
};

// One word of the script: struck, current and covered looks; a click
// strikes or restores it, a double-click jumps to it (and does not strike).
class WordChip : public QWidget {
    Q_OBJECT

public:
    struct Look {
        bool struck = false;
        bool current = false;
        bool covered = false;
        friend bool operator==(const Look&, const Look&) = default;
    };

    WordChip(const QString& text, Look look, std::function<void()> onClick, std::function<void()> onDoubleClick,
             QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    const Look& look() const { return m_look; }
    void setLook(Look look);
    QColor textColour() const;
    QColor fillColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QString m_text;
    Look m_look;
    std::function<void()> m_onClick;
    std::function<void()> m_onDoubleClick;
    // A click waits for this long to see whether it becomes a double-click.
    QTimer* m_clickTimer = nullptr;
    bool m_endsDoubleClick = false;
};

} // namespace olvo
