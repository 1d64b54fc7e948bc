/*
 * Provides the OpenAI package: a chat node that streams its answer into Stream and Completed
 * scopes, and an image node that returns a URL and the revised prompt. Both read the API key
 * through key(), which loads it from the secret store on first use and caches it. setKey() updates
 * the store and the cache and announces the change. The client is sent to the environment's OpenAI
 * address unless the options name one.
 */
#include "packages/openai/openai.h"

#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/schemas/IOBuilder.h"
#include "packages/kit/StoredSecret.h"
#include "packages/openai/OpenAiMessages.h"

namespace lattiscope {

namespace {

// Kept as JSON text, as the key has always been stored.
const QString kKeyName = "ChatGptKey";

Option<QString> storedKey(SecretStore* secrets) {
    auto key = readSecretText(secrets, kKeyName);
    // No stored text means no key: None.
    return key ? Option<QString>::some(*key) : Option<QString>(None);
}

struct ChatPins {
    DataInput* message;
    DataInput* model;
    DataInput* history;
    ScopeOutput* stream;
    ScopeOutput* complete;
};

// Gathers a streamed answer and fires the node's scopes as it grows. The scopes are not
// waited for: a slow Stream scope may still run when the next one begins.
class ChatAnswer {
public:
    ChatAnswer(RunArgs& args, const ChatPins& pins) : args_(args), pins_(pins) {}

    // Stream gets the whole text so far, not just the new piece. For example, pieces "Hel" and
    // "lo" fire Stream with "Hel" and then "Hello". Completed fires once, at "stop", and the
    // client is then told to stop reading. An Error from readChatChunk leaves through the client's
    // stream and ends chat().
    StreamStep take(QByteArrayView data) {
        ChatChunk chunk = readChatChunk(data);
        if (!chunk.hasChoice) return StreamStep::Continue;
        if (chunk.stopped) {
            spawnDetached(args_.ctx.execScope(pins_.complete, Record{{"response", text_}}));
            return StreamStep::Stop;
        }
        text_ += chunk.content;
        spawnDetached(args_.ctx.execScope(pins_.stream, Record{{"stream", text_}}));
        return StreamStep::Continue;
    }

private:
    RunArgs& args_;
    ChatPins pins_;
    QString text_;
};

OpenAiClient::Options withDefaults(OpenAiClient::Options options,
                                   const PackageEnvironment& environment) {
    // An empty baseUrl takes the environment's OpenAI address.
    if (options.baseUrl.isEmpty()) options.baseUrl = environment.addresses[Service::OpenAi];
    return options;
}

} // namespace

OpenAiPackage::OpenAiPackage(const PackageEnvironment& environment, OpenAiClient::Options options)
    : Package(kName), secrets_(environment.secrets),
      client_(withDefaults(std::move(options), environment)) {
    declareNodes();
}

const Option<QString>& OpenAiPackage::key() {
    // A missing key is cached as None too, so the store is read only once until setKey() replaces
    // the value.
    if (!key_) key_ = storedKey(secrets_);
    return *key_;
}

void OpenAiPackage::setKey(const Option<QString>& key) {
    key_ = key;
    // The cache is updated even when the write is not saved. keyNotSaved_ records that, and
    // changed_ tells listeners.
    keyNotSaved_ = writeSecretText(secrets_, kKeyName, key.toStd()).notSaved();
    changed_.emit();
}

void OpenAiPackage::declareNodes() {
    EnumPtr models = createEnum(
        "ChatGPT Model", [](EnumBuilder& e) { e.variant("gpt-3.5-turbo").variant("gpt-4"); });

    NodeSchema chatNode;
    chatNode.name = "ChatGPT Message";
    chatNode.kind = SchemaKind::Base;
    chatNode.description =
        "Sends a message to ChatGPT and streams its answer: Stream runs as each part arrives, "
        "Completed once with the whole answer. Fails the run when no API key is set or "
        "OpenAI refuses or does not answer; each request costs money on your account.";
    chatNode.pinDescriptions = {{"message", "What to ask"},
                                {"model", "Which model answers"},
                                {"historyIn", "Earlier messages, each a map of role and content"}};
    // The pins are returned inside std::any. chat() reads them back with nodeIO<ChatPins>, so the
    // stored type must stay ChatPins.
    chatNode.createIO = [models](IOContext& ctx) -> std::any {
        IOBuilder& io = ctx.io();
        io.execInput("exec");
        ChatPins pins;
        pins.message = io.dataInput("message", stringType(), "Message");
        pins.model = io.dataInput("model", enumOf(models), "Model");
        pins.history = io.dataInput("historyIn", listOf(mapOf(stringType())), "Chat History");
        pins.stream = io.scopeOutput("stream", "Stream", [](ScopeBuilder& scope) {
            scope.output("stream", stringType(), "Response Stream");
        });
        pins.complete = io.scopeOutput("complete", "Completed", [](ScopeBuilder& scope) {
            scope.output("response", stringType(), "Response");
        });
        return pins;
    };
    chatNode.run = [this](RunArgs& args) { return chat(args); };
    createSchema(std::move(chatNode));

    createSchema(described(
        asyncExecNode("Dall E Image Generation",
                      {{"prompt", stringType(), "Prompt", "A description of the picture"}},
                      {{"url", stringType(), "Image URL", "Where the picture can be fetched"},
                       {"revised", optionOf(stringType()), "Revised Prompt",
                        "The description as OpenAI rewrote it, if it did"}},
                      [this](Values inputs) { return generateImage(std::move(inputs)); }),
        "Has OpenAI draw a picture from a description. Fails the run when no API key is set "
        "or OpenAI refuses; each picture costs money on your account."));
}

Task<void> OpenAiPackage::chat(RunArgs& args) {
    const ChatPins pins = nodeIO<ChatPins>(args);
    QString apiKey = key().unwrap();
    Value model = args.ctx.getInput(pins.model);
    QByteArray request =
        chatRequest(args.ctx.getInput(pins.message).toStringValue(),
                    model.kind() == ValueKind::Enum ? model.toEnum().variant : QString(),
                    args.ctx.getInput(pins.history));
    // The answer lives in this coroutine's frame, and the handler holds it by reference. That
    // works because the stream is awaited here before the frame ends.
    ChatAnswer answer(args, pins);
    co_await client_.stream(apiKey, "/chat/completions", request,
                            [&answer](QByteArrayView data) { return answer.take(data); });
}

Task<Values> OpenAiPackage::generateImage(Values inputs) {
    QString apiKey = key().unwrap();
    QByteArray answer = co_await client_.post(apiKey, "/images/generations",
                                              imageRequest(inputs[0].toStringValue()));
    std::optional<GeneratedImage> image = readImageAnswer(answer);
    // An answer without an image gives no outputs.
    if (!image) co_return Values{};
    Option<Value> revised = None;
    // A revised prompt becomes a some value; otherwise the output is None.
    if (image->revisedPrompt) revised = Option<Value>::some(*image->revisedPrompt);
    co_return Values{image->url, Value(revised)};
}

std::unique_ptr<Package> createOpenAiPackage(const PackageEnvironment& environment) {
    return createOpenAiPackage(environment, {});
}

std::unique_ptr<Package> createOpenAiPackage(const PackageEnvironment& environment,
                                             OpenAiClient::Options options) {
    auto package = std::make_unique<OpenAiPackage>(environment, std::move(options));
    package->markActing(Package::everyOne);
    return package;
}

} // namespace lattiscope
