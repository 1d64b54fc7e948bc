#pragma once

#include "core/values/Type.h"
#include "core/values/Value.h"

#include <functional>
#include <vector>

namespace lattiscope {

// Watches every list and map a value holds, at any depth its type allows, and tells its owner
// of each change made in place among them. What is watched follows the value: a list pushed
// into a watched list is watched from then on, one taken out is let go.
class ValueWatch final : private ContainerWatcher {
public:
    explicit ValueWatch(std::function<void()> changed) : changed_(std::move(changed)) {}
    ~ValueWatch();
    ValueWatch(const ValueWatch&) = delete;
    ValueWatch& operator=(const ValueWatch&) = delete;

    // Watches this value from now on, instead of the one before.
    void watch(Value value, TypePtr type);

private:
    void containerChanged() override;
    void rewatch();
    void unwatchAll();

    std::function<void()> changed_;
    Value value_;
    TypePtr type_;
    // Held, so a container taken out of the value lives until it is let go.
    std::vector<ListRef> lists_;
    std::vector<MapRef> maps_;
};

} // namespace lattiscope
