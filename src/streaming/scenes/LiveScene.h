#pragma once

#include "streaming/scenes/LiveSource.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace olvo {

// A named list of sources in stacking order: index 0 is drawn in front of
// all the others, the last one behind them.
struct LiveScene {
    QUuid id = QUuid::createUuid();
    QString name;
    QList<LiveSource> sources;

    bool operator==(const LiveScene&) const = default;
};

} // namespace olvo
