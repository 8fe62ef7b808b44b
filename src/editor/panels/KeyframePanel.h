#pragma once

#include "document/Animated.h"
#include "editor/panels/ToolPanelBase.h"

#include <QList>

class QAbstractButton;
class QLabel;

namespace olvo {

class PanelActionButton;
class PanelChipRow;

// The panel of the keyframes tool: animates the selected clip, text or
// sticker as a whole. One button keys every property of the item at the
// playhead (or removes the keyframe there), two buttons jump to the previous
// and next keyframe, a list names what changes between the keyframe at the
// playhead and the next, chips set the easing of the keyframe at the
// playhead, and a button drops every keyframe, keeping the look at the
// playhead. A filter's intensity is not one of the item's properties here.
class KeyframePanel : public ToolPanelBase {
    Q_OBJECT

public:
    // One line of the change list.
    struct ChangeRow {
        QString title;
        QString from;
        QString to;

        friend bool operator==(const ChangeRow&, const ChangeRow&) = default;
    };

    explicit KeyframePanel(EditorStore& store, QWidget* parent = nullptr);

    // What changes between the keyframe at (or before) the playhead and the
    // next one; empty without two keyframe times or after the last one.
    QList<ChangeRow> changeRows() const;
    // The item-relative time of the keyframe the easing chips work on.
    std::optional<double> easingKeyframeTime() const;
    // The easing the chips show as selected.
    std::optional<Easing> shownEasing() const;
    // "No keyframes", "1 keyframe", "3 keyframes".
    static QString countText(qsizetype count);
    static const QString& longCaption();
    static const QString& shortCaption();

    QAbstractButton* addButton() const { return m_add; }
    QLabel* caption() const { return m_caption; }
    QAbstractButton* previousButton() const { return m_previous; }
    QAbstractButton* nextButton() const { return m_next; }
    QLabel* count() const { return m_count; }
    // Null-free: shown only while it has rows.
    QWidget* changeList() const { return m_changeList; }
    PanelChipRow* easings() const { return m_easings; }
    PanelActionButton* clearButton() const { return m_clear; }
    // Whether the previous and next buttons lead anywhere (their colour).
    bool previousLeadsSomewhere() const;
    bool nextLeadsSomewhere() const;

protected:
    bool hasSubject() const override;
    void refreshContent() override;

private:
    void toggleHere();
    void goPrevious();
    void goNext();
    void setEasing(Easing easing);
    void clearAll();
    void showChanges(const QList<ChangeRow>& rows);

    QAbstractButton* m_add = nullptr;
    QLabel* m_caption = nullptr;
    QAbstractButton* m_previous = nullptr;
    QAbstractButton* m_next = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_changeList = nullptr;
    QList<ChangeRow> m_shownRows;
    PanelChipRow* m_easings = nullptr;
    PanelActionButton* m_clear = nullptr;
};

} // namespace olvo
