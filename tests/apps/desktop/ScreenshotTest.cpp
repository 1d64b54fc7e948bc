#include "core/services/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lattiscope;

// Starts the real application offscreen on an autosaved project and keeps a picture of the
// window in the test's output folder, so anyone can look at what a user sees.
TEST(Screenshot, TheApplicationShowsTheRestoredProject) {
    QTemporaryDir data;
    QFile fixture(QString(FIXTURES_DIR) + "/showcase.json");
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    {
        KeyValueStore store(data.path());
        store.set("project", QString::fromUtf8(fixture.readAll()));
    }
    QDir().mkpath(OUTPUT_DIR);
    QString picture = QString(OUTPUT_DIR) + "/window.png";
    QFile::remove(picture);

    QProcess app;
    app.setProgram(APP_PATH);
    app.setArguments({"--data-dir", data.path(), "--screenshot", picture});
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start();
    ASSERT_TRUE(app.waitForFinished(30000));
    ASSERT_EQ(app.exitCode(), 0);

    QImage image(picture);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 800);
    EXPECT_GE(image.height(), 600);
    // The canvas shows the graph: the header colour of an event node is somewhere on it.
    bool eventHeader = false;
    for (int y = 0; y < image.height() && !eventHeader; ++y)
        for (int x = 0; x < image.width() && !eventHeader; ++x)
            eventHeader = image.pixelColor(x, y) == QColor(194, 0, 0);
    EXPECT_TRUE(eventHeader) << "no event node header in " << picture.toStdString();
}
