/*
 * One signal per node in a shared table: subscribing creates it on demand, and deliver emits only
 * to that node's listeners.
 */
#include "core/engine/NodeExecutionBus.h"

namespace lattiscope {

Subscription NodeExecutionBus::subscribe(const Node* node, std::function<void(Node&)> listener) {
    auto& signal = (*listeners_)[node];
    if (!signal) signal = std::make_shared<Signal<Node&>>();
    auto listening = std::make_shared<Subscription>(signal->connect(std::move(listener)));
    // Holds the table weakly, so ending the subscription works after the bus is gone, and drops
    // the node's entry once its signal is empty.
    return Subscription([weak = std::weak_ptr<Listeners>(listeners_), node, listening] {
        listening->reset();
        auto listeners = weak.lock();
        if (!listeners) return;
        auto it = listeners->find(node);
        if (it != listeners->end() && (*it)->empty()) listeners->erase(it);
    });
}

void NodeExecutionBus::deliver(Node& node) {
    auto it = listeners_->constFind(&node);
    if (it == listeners_->constEnd()) return;
    auto signal = *it; // may unsubscribe while called
    signal->emit(node);
}

} // namespace lattiscope
