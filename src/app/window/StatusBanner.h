#pragma once

#include <QString>
#include <QVariantAnimation>
#include <QWidget>

namespace olvo {

class StudioModel;

// The model's status sentence in a capsule floating over the bottom centre
// of the window. A new sentence shows at once; a cleared one slides down and
// fades out. How long a sentence stays is the model's business.
class StatusBanner : public QWidget {
    Q_OBJECT

public:
    static constexpr int bottomGap = 22;

    explicit StatusBanner(StudioModel& model, QWidget* parent);

    // The sentence shown, or empty while none is (also while one leaves).
    QString text() const { return m_isLeaving ? QString() : m_text; }
    bool isLeaving() const { return m_isLeaving; }
    // The capsule's rectangle in the parent's coordinates.
    QRect capsuleGeometry() const;

    // Places the capsule at the parent's bottom centre.
    void reposition();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int shadowMargin = 16;

    void onBannerChanged();
    QRect textBounds() const;
    QSize capsuleSize() const;

    StudioModel& m_model;
    QString m_text;
    bool m_isLeaving = false;
    qreal m_leaveProgress = 0; // 0 shown, 1 gone
    QVariantAnimation m_leave;
};

} // namespace olvo
