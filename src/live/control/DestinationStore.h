#pragma once

#include <QObject>

namespace olvo {

// The stream destinations. Nothing is stored yet; the studio model creates
// and owns the one instance.
class DestinationStore : public QObject {
    Q_OBJECT

public:
    explicit DestinationStore(QObject* parent = nullptr);
};

} // namespace olvo
