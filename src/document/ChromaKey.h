#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

namespace olvo {

// Colour keying of a clip. While disabled the other fields stay stored.
struct ChromaKey {
    bool isEnabled = false;
    QString colorHex = QStringLiteral("#00C020");
    double tolerance = 0.18;
    double softness = 0.08;
    double spill = 0.5;

    // The key colours the controls offer, in order.
    static const QStringList& swatches();

    nlohmann::json encodeJSON() const;
    static ChromaKey decodeJSON(const nlohmann::json& json); // strict

    friend bool operator==(const ChromaKey&, const ChromaKey&) = default;
};

} // namespace olvo
