#include <QCoreApplication>
#include <gtest/gtest.h>

// Runs need an event loop (timers, queued work), so every test program has an application.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
