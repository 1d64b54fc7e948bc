#pragma once

#include "apps/desktop/Examples.h"

#include <QFrame>
#include <functional>

namespace lattiscope {

// Above the editor on a first start: where to begin, and a button for each example project.
// It goes when closed or once an example is open.
class WelcomeBanner : public QFrame {
public:
    WelcomeBanner(const std::vector<Example>& examples, QWidget* parent = nullptr);

    // An example was chosen; the banner goes when this says it opened.
    std::function<bool(const QString& file)> onOpen;
};

} // namespace lattiscope
