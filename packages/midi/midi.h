#pragma once

#include "core/engine/Signal.h"
#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/midi/MidiAccess.h"

#include <memory>

namespace lattiscope {

class HostBridge;

// "MIDI": events from the channel messages of an input port, and nodes that send channel
// messages to an output port. The ports are resources ("MIDI Input", "MIDI Output").
class MidiPackage : public Package {
public:
    static constexpr char kName[] = "MIDI"; // in projects, menus and the panel registry

    enum class AccessState { NotAsked, Pending, Granted, Denied };

    explicit MidiPackage(HostBridge* host);
    ~MidiPackage() override;

    AccessState accessState() const { return state_; }
    // The ports; null unless access was granted.
    MidiAccess* access() const { return access_.get(); }
    // Asks the host for MIDI again (the panel's "Retry").
    void requestAccess();
    // The access state or the ports changed.
    Signal<>& changed() { return changed_; }

    const std::shared_ptr<ResourceType>& inputType() const { return inputType_; }
    const std::shared_ptr<ResourceType>& outputType() const { return outputType_; }

private:
    Task<void> ask();
    void granted(const boost::json::value& ports);
    void portsChanged();

    HostBridge* host_;
    AccessState state_ = AccessState::NotAsked;
    std::unique_ptr<MidiAccess> access_;
    Subscription accessChanges_;
    std::vector<QString> inputNames_, outputNames_; // as the resources last offered them
    std::shared_ptr<ResourceType> inputType_, outputType_;
    Signal<> changed_;
};

// Makes the package, on the environment's host, and asks for MIDI at once.
std::unique_ptr<Package> createMidiPackage(const PackageEnvironment& environment);

} // namespace lattiscope
