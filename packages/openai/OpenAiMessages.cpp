/*
 * Writes the JSON bodies for OpenAI's chat and image requests, and reads the answers into
 * ChatChunk and GeneratedImage. Answers are parsed as objects, and a body that is not a JSON
 * object fails with an Error naming what was being read. Optional fields that are missing keep
 * their defaults, while shapes that make an answer unusable fail.
 */
#include "packages/openai/OpenAiMessages.h"

#include "core/values/Error.h"
#include "core/values/JsonText.h"
#include "core/values/JsonWriter.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

QByteArray serialized(const json::value& value) {
    return QByteArray::fromStdString(writeJson(value));
}

json::object parsedObject(QByteArrayView text, const char* what) {
    json::error_code error;
    json::value parsed =
        json::parse(std::string_view(text.constData(), size_t(text.size())), error);
    // A parse error and a valid non-object, such as an array, both fail. For example, the message
    // is "OpenAI sent a stream chunk that is not JSON".
    if (error || !parsed.is_object())
        throw Error(QString("OpenAI sent %1 that is not JSON").arg(what));
    return std::move(parsed.get_object());
}

QString entryText(const MapValue& map, const char* key) {
    const Value* value = map.find(key);
    // A missing entry, or one of another kind, gives an empty string. A malformed history entry is
    // then still sent, with an empty role or content, instead of failing.
    return value && value->kind() == ValueKind::String ? value->toStringValue() : QString();
}

} // namespace

QByteArray chatRequest(const QString& message, const QString& model, const Value& history) {
    json::array messages;
    // History that is not a list is ignored, and items that are not maps are dropped. The new
    // message always comes last with role "user". For example, history [{role "assistant", content
    // "Hi"}] with message "Bye" sends [assistant "Hi", user "Bye"].
    if (history.kind() == ValueKind::List)
        for (const Value& entry : history.toList()->items())
            if (entry.kind() == ValueKind::Map)
                messages.push_back(
                    json::object{{"role", toJsonText(entryText(*entry.toMap(), "role"))},
                                 {"content", toJsonText(entryText(*entry.toMap(), "content"))}});
    messages.push_back(json::object{{"role", "user"}, {"content", toJsonText(message)}});
    return serialized(json::object{
        {"model", toJsonText(model)}, {"messages", std::move(messages)}, {"stream", true}});
}

ChatChunk readChatChunk(QByteArrayView data) {
    json::object chunk = parsedObject(data, "a stream chunk");
    // An error object in a chunk fails the stream. The message used is its own when that is
    // non-empty, otherwise a fixed text.
    if (const json::value* error = chunk.if_contains("error"); error && error->is_object()) {
        QString message = stringValueText(error->get_object().contains("message")
                                              ? error->get_object().at("message")
                                              : json::value());
        throw Error(message.isEmpty() ? QString("OpenAI ended the answer with an error") : message);
    }
    ChatChunk read;
    const json::value* choices = chunk.if_contains("choices");
    // A chunk without choices gives hasChoice false, and the caller skips it. Only the first
    // choice is ever read.
    if (!choices || !choices->is_array() || choices->get_array().empty()) return read;
    const json::object* first = choices->get_array().front().if_object();
    if (!first) return read;
    read.hasChoice = true;
    const json::value* reason = first->if_contains("finish_reason");
    // Only finish_reason "stop" sets stopped.
    read.stopped = reason && reason->is_string() && reason->get_string() == "stop";
    const json::value* delta = first->if_contains("delta");
    if (delta && delta->is_object())
        if (const json::value* content = delta->get_object().if_contains("content"))
            read.content = stringValueText(*content);
    return read;
}

QByteArray imageRequest(const QString& prompt) {
    // Only the prompt varies: the model, size and style are fixed. The answer is asked for as a
    // URL, which readImageAnswer picks out.
    return serialized(json::object{{"model", "dall-e-3"},
                                   {"prompt", toJsonText(prompt)},
                                   {"response_format", "url"},
                                   {"size", "1024x1024"},
                                   {"style", "vivid"}});
}

std::optional<GeneratedImage> readImageAnswer(const QByteArray& body) {
    json::object answer = parsedObject(body, "an answer");
    const json::value* data = answer.if_contains("data");
    if (!data || !data->is_array()) throw Error("OpenAI's answer has no images list");
    // An empty list is not a failure; it means no image.
    if (data->get_array().empty()) return std::nullopt;
    const json::object* image = data->get_array().front().if_object();
    if (!image) throw Error("OpenAI's answer has an image that is not an object");
    GeneratedImage generated;
    if (const json::value* url = image->if_contains("url")) generated.url = stringValueText(*url);
    // revisedPrompt stays unset when the field is absent or not a string. A missing url leaves an
    // empty string.
    if (const json::value* revised = image->if_contains("revised_prompt");
        revised && revised->is_string())
        generated.revisedPrompt = stringValueText(*revised);
    return generated;
}

} // namespace lattiscope
