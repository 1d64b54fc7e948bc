#pragma once

#include "RealBrowser.h"

#include <gtest/gtest.h>
#include <memory>

namespace lattiscope::testing {

// The one browser every test of the program uses: started by the first test that asks for it,
// stopped when the tests end (and with the program, should it crash).
inline std::unique_ptr<RealBrowser>& sharedBrowserSlot() {
    static std::unique_ptr<RealBrowser> browser;
    return browser;
}

inline RealBrowser& sharedBrowser() {
    if (!sharedBrowserSlot()) sharedBrowserSlot() = std::make_unique<RealBrowser>();
    return *sharedBrowserSlot();
}

struct StopSharedBrowser : ::testing::Environment {
    void TearDown() override { sharedBrowserSlot().reset(); }
};
inline const ::testing::Environment* const kStopSharedBrowser =
    ::testing::AddGlobalTestEnvironment(new StopSharedBrowser);

// A tab on the page once it has loaded; none, with a failure saying why, when it cannot be shown.
inline std::unique_ptr<RealBrowser::Page> openPage(const QUrl& url) {
    QString why;
    auto page = sharedBrowser().open(url, &why);
    if (!page) ADD_FAILURE() << why.toStdString();
    return page;
}

} // namespace lattiscope::testing
