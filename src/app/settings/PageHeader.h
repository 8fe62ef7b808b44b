#pragma once

#include <QWidget>

class QLabel;

namespace olvo {

// The title and the detail sentence at the top of a settings page.
class PageHeader : public QWidget {
    Q_OBJECT

public:
    PageHeader(const QString& title, const QString& detail, QWidget* parent = nullptr);

    QString title() const;
    QString detail() const;

private:
    QLabel* m_title;
    QLabel* m_detail;
};

} // namespace olvo
