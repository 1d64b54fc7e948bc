#pragma once

#include <QObject>

namespace lattiscope {

struct WindowKeys;

// Hands every key the application's windows receive to the packages, as the key value it
// produced. Installed on the application; it only looks, never takes a key away.
class WindowKeyFilter : public QObject {
public:
    explicit WindowKeyFilter(WindowKeys& keys, QObject* parent = nullptr)
        : QObject(parent), keys_(keys) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowKeys& keys_;
};

} // namespace lattiscope
