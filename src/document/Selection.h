#pragma once

#include <QHashFunctions>
#include <QUuid>

#include <optional>

namespace olvo {

// What is selected in the editor: one item of the project named by its id and
// the list it lives in (videoClip: a main-track clip, overlay: an overlay clip
// by the overlay's own id, audio, text, sticker), or nothing. Two selections are equal when they name
// the same kind of item with the same id; every empty selection is equal.
class Selection {
public:
    enum class Kind { none, videoClip, overlay, audio, text, sticker };

    Selection() = default; // nothing selected

    static Selection videoClip(const QUuid& id) { return {Kind::videoClip, id}; }
    static Selection overlay(const QUuid& id) { return {Kind::overlay, id}; }
    static Selection audio(const QUuid& id) { return {Kind::audio, id}; }
    static Selection text(const QUuid& id) { return {Kind::text, id}; }
    static Selection sticker(const QUuid& id) { return {Kind::sticker, id}; }

    Kind kind() const { return m_kind; }
    bool isNone() const { return m_kind == Kind::none; }
    // The id of the selected item; nothing when nothing is selected.
    std::optional<QUuid> id() const
    {
        if (m_kind == Kind::none)
            return std::nullopt;
        return m_id;
    }

    friend bool operator==(const Selection&, const Selection&) = default;

    friend size_t qHash(const Selection& selection, size_t seed = 0)
    {
        return qHashMulti(seed, int(selection.m_kind), selection.m_id);
    }

private:
    Selection(Kind kind, const QUuid& id)
        : m_kind(kind)
        , m_id(id)
    {
    }

    Kind m_kind = Kind::none;
    QUuid m_id; // null for Kind::none
};

} // namespace olvo
