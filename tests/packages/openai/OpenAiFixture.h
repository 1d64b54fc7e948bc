#pragma once

#include "PackageHarness.h"
#include "ScriptedHttpServer.h"
#include "TestSecretBackends.h"
#include "core/services/KeyValueStore.h"
#include "packages/kit/SecretStore.h"
#include "packages/openai/openai.h"
#include "packages/utils/utils.h"

#include <QTemporaryDir>
#include <mutex>
#include <string>
#include <vector>

namespace lattiscope::testing {

inline const QString kTestKey = "sk-test-0123456789";

// The OpenAI package on a real store, talking to a stand-in OpenAI that answers requests
// carrying the test key with the replies given (in order, the last one repeating) and others
// with OpenAI's 401. Waits between retries are recorded and skipped.
struct OpenAiFixture : PackageHarness {
    using Reply = ScriptedHttpServer::Reply;

    std::mutex mutex; // the replies are read on the server's thread
    std::vector<Reply> replies{Reply{}};
    int firstRequest = 0;
    ScriptedHttpServer server{[this](const ScriptedHttpServer::Request& request, int index) {
        if (request.header("authorization") != "Bearer " + kTestKey.toStdString())
            return Reply{401,
                         {{"Content-Type", "application/json"}},
                         {R"({"error": {"message": "Incorrect API key provided: )" +
                          request.header("authorization").substr(7) +
                          R"(", "type": "invalid_request_error", "param": null, "code": null}})"}};
        std::lock_guard lock(mutex);
        return replies[std::min(size_t(index - firstRequest), replies.size() - 1)];
    }};

    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    bool keyringRefuses = false; // set: every secret is refused
    SecretStore secrets{std::make_unique<RefusableStoreBackend>(&store, keyringRefuses), nullptr};
    std::vector<int64_t> waitsMs;
    std::chrono::milliseconds timeout{600000};
    Package& utils = use(createUtilsPackage); // Break Scope
    OpenAiPackage* package = nullptr;

    // The next requests get these replies.
    void answerWith(std::vector<Reply> next) {
        std::lock_guard lock(mutex);
        replies = std::move(next);
        firstRequest = int(server.requests().size());
        waitsMs.clear();
    }
    int requestsSinceAnswer() { return int(server.requests().size()) - firstRequest; }

    OpenAiPackage& registerOpenAi() {
        OpenAiClient::Options options;
        options.baseUrl = QString::fromStdString(server.url("/v1"));
        options.timeout = timeout;
        options.wait = [this](std::chrono::milliseconds delay) {
            waitsMs.push_back(delay.count());
            return delayMs(0);
        };
        options.jitter = [] { return 0.0; };
        Package& p = use([&](Core&) {
            PackageEnvironment environment;
            environment.store = &store;
            environment.secrets = &secrets;
            return createOpenAiPackage(environment, options);
        });
        package = static_cast<OpenAiPackage*>(&p);
        return *package;
    }
};

} // namespace lattiscope::testing
