#pragma once

#include "core/schemas/Package.h"
#include "packages/kit/LetterKeyNodes.h"
#include "packages/kit/PackageEnvironment.h"

#include <QString>
#include <set>

namespace lattiscope {

struct WindowKeys;

// "Keyboard Inputs": the letters' nodes fire on keys typed into the application's own window.
class KeyboardPackage : public Package {
public:
    // Without window keys (a program without a window) the nodes never fire.
    explicit KeyboardPackage(WindowKeys* keys);

    bool isHeld(const QString& letter) const { return held_.count(letter) > 0; }

private:
    void keyEvent(const QString& keyValue, KeyState state);

    std::set<QString> held_; // lower-case letters
    Subscription pressed_, released_;
};

std::unique_ptr<Package> createKeyboardPackage(const PackageEnvironment& environment);

} // namespace lattiscope
