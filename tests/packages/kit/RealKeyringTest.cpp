// The Secret Service backend against a real Secret Service: gnome-keyring on a private session
// bus made for the test, with a home of its own, so no user's keyring is touched. GLib keeps one
// session bus connection per process, so each test needs a process of its own (as ctest runs
// them).

#include "EventLoop.h"
#include "packages/kit/SecretStore.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lattiscope;

namespace {

class RealKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon"})
            if (QStandardPaths::findExecutable(program).isEmpty())
                GTEST_SKIP() << "no " << program << " here";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* folder : {"home", "data", "runtime"})
            ASSERT_TRUE(QDir(home_.path()).mkpath(folder));
        QFile::setPermissions(home_.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert("HOME", home_.filePath("home"));
        environment.insert("XDG_DATA_HOME", home_.filePath("data"));
        environment.insert("XDG_RUNTIME_DIR", home_.filePath("runtime"));
        environment.remove("DISPLAY"); // no prompt window: a locked keyring stays locked

        bus_.setProcessEnvironment(environment);
        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(lattiscope::testing::waitFor([&] { return bus_.canReadLine(); }, 20000))
            << "the session bus did not start";
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        environment_ = environment;
        environment_.insert("DBUS_SESSION_BUS_ADDRESS", address_);

        // Unlocked with a password on its input, the login keyring is made and is the default.
        QProcess keyring;
        keyring.setProcessEnvironment(environment_);
        keyring.start("gnome-keyring-daemon", {"--daemonize", "--unlock", "--components=secrets"});
        keyring.write("test-password");
        keyring.closeWriteChannel();
        ASSERT_TRUE(keyring.waitForFinished(20000));
        ASSERT_EQ(keyring.exitCode(), 0) << keyring.readAllStandardError().toStdString();

        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        backend_ = openKeyringBackend();
        ASSERT_TRUE(backend_) << "no Secret Service on the test's bus";
    }
    void TearDown() override {
        // The keyring daemon ends with its bus.
        if (bus_.state() != QProcess::NotRunning) {
            bus_.terminate();
            bus_.waitForFinished(10000);
        }
    }
    // Sends a call to the Secret Service as another program on the bus would.
    bool call(const QStringList& arguments) {
        QProcess send;
        send.setProcessEnvironment(environment_);
        send.start("dbus-send",
                   QStringList{"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                               "/org/freedesktop/secrets"} +
                       arguments);
        return send.waitForFinished(20000) && send.exitCode() == 0;
    }

    QTemporaryDir home_;
    QProcess bus_;
    QString address_;
    QProcessEnvironment environment_;
    std::unique_ptr<SecretBackend> backend_;
};

const QString kKey = "obs-instances.password.ws://127.0.0.1:4455";

} // namespace

TEST_F(RealKeyringTest, KeepsReadsAndRemovesASecret) {
    SecretRead none = backend_->read(kKey);
    EXPECT_TRUE(none.wasRead()) << none.failure.toStdString();
    EXPECT_EQ(none.value, std::nullopt);

    ASSERT_TRUE(backend_->set(kKey, "s3cret ✓"));
    SecretRead kept = backend_->read(kKey);
    EXPECT_TRUE(kept.wasRead());
    EXPECT_EQ(kept.value, QString("s3cret ✓"));

    backend_->remove(kKey);
    EXPECT_EQ(backend_->read(kKey).value, std::nullopt);
}

// A keyring that does not answer is a failed read with its reason, not a missing secret: the
// callers keep what they have.
TEST_F(RealKeyringTest, AKeyringThatCannotBeReadIsAFailureNotAMissingSecret) {
    ASSERT_TRUE(backend_->set(kKey, "s3cret"));
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"locked, no one to unlock it",
         [&] {
             ASSERT_TRUE(call({"org.freedesktop.Secret.Service.Lock",
                               "array:objpath:/org/freedesktop/secrets/collection/login"}));
         }},
        {"the session bus gone",
         [&] {
             bus_.terminate();
             ASSERT_TRUE(bus_.waitForFinished(10000));
         }},
    };
    for (const Case& c : cases) {
        c.make();
        SecretRead read = backend_->read(kKey);
        EXPECT_FALSE(read.wasRead()) << c.what;
        EXPECT_FALSE(read.failure.isEmpty()) << c.what;
        EXPECT_EQ(read.value, std::nullopt) << c.what;
    }
}
