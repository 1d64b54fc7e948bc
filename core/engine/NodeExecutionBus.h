#pragma once

#include "core/engine/Signal.h"

#include <QHash>
#include <functional>
#include <memory>

namespace lattiscope {

class Node;

// Announces every node the engine starts; the editor flashes the node. Owned by the Core,
// whose runs announce on it; a subscription may outlive it.
class NodeExecutionBus {
public:
    Subscription subscribe(const Node* node, std::function<void(Node&)> listener);
    void announce(Node& node) {
        if (!listeners_->isEmpty()) deliver(node);
    }

private:
    using Listeners = QHash<const Node*, std::shared_ptr<Signal<Node&>>>;
    void deliver(Node& node);
    std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
};

} // namespace lattiscope
