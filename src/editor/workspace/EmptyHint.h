#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace olvo {

// The centred empty-state message of the editor's panes: a symbol, a title
// and a detail (whose line breaks are kept, each line centred). It takes all
// the room it is given so that its content stays centred.
class EmptyHint : public QWidget {
    Q_OBJECT

public:
    EmptyHint(const QString& symbol, const QString& title, const QString& detail, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    QString title() const;
    QString detail() const;

    QLabel* symbolLabel() const { return m_symbolLabel; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }

private:
    QString m_symbol;
    QLabel* m_symbolLabel = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
};

} // namespace olvo
