#pragma once

#include "core/values/Value.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace lattiscope {

// The chat request: the history's "role" and "content" in order, then the user's message;
// the model by name; streamed.
QByteArray chatRequest(const QString& message, const QString& model, const Value& history);

// What one streamed chunk says about the first choice.
struct ChatChunk {
    bool hasChoice = false;
    bool stopped = false; // finish_reason "stop"
    QString content;      // this chunk's piece of the answer, empty when none
};
// Fails with why when the chunk is not a completion chunk, or carries OpenAI's error.
ChatChunk readChatChunk(QByteArrayView data);

QByteArray imageRequest(const QString& prompt);

// The first image of the answer: its URL and the prompt as the model revised it.
struct GeneratedImage {
    QString url;
    std::optional<QString> revisedPrompt;
};
// None when the answer has no image; fails when it is not an images answer.
std::optional<GeneratedImage> readImageAnswer(const QByteArray& body);

} // namespace lattiscope
