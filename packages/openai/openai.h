#pragma once

#include "core/engine/Signal.h"
#include "core/schemas/Package.h"
#include "core/schemas/SchemaHelpers.h"
#include "core/values/Option.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/openai/OpenAiClient.h"

#include <memory>

namespace lattiscope {

class SecretStore;

// "OpenAi": a streamed chat completion and an image generation, with the user's API key.
class OpenAiPackage : public Package {
public:
    static constexpr char kName[] = "OpenAi"; // in projects, menus and the panel registry

    OpenAiPackage(const PackageEnvironment& environment, OpenAiClient::Options options);

    // Read from the secret store at its first use: a program that never asks OpenAI
    // anything never opens the keyring.
    const Option<QString>& key();
    // Keeps the key in the secret store (none: removes it).
    void setKey(const Option<QString>& key);
    // Why the key in use will not outlive this run; empty when it was kept.
    const QString& keyNotSaved() const { return keyNotSaved_; }
    // The key was set or cleared.
    Signal<>& changed() { return changed_; }

private:
    void declareNodes();
    Task<void> chat(RunArgs& args);
    Task<Values> generateImage(Values inputs);

    SecretStore* secrets_;
    std::optional<Option<QString>> key_; // none until read
    QString keyNotSaved_;
    OpenAiClient client_;
    Signal<> changed_;
};

std::unique_ptr<Package> createOpenAiPackage(const PackageEnvironment& environment);
// The client's address and timing from the environment unless `options` names them.
std::unique_ptr<Package> createOpenAiPackage(const PackageEnvironment& environment,
                                             OpenAiClient::Options options);

} // namespace lattiscope
