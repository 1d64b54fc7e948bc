#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Text operations of the Utils nodes. Lengths and positions count UTF-16 code units.
namespace lattiscope::text {

// Replaces the first (or every) literal occurrence of `find`; "$$", "$&", "$`" and "$'" in the
// replacement insert "$", the match, the text before it and the text after it.
QString replaceFirst(const QString& input, const QString& find, const QString& replacement);
QString replaceAll(const QString& input, const QString& find, const QString& replacement);

// The code units between start and end (an end of 0 is the length), clamped and ordered.
QString substring(const QString& input, int64_t start, int64_t end);

// Code points in reverse order; surrogate pairs stay whole.
QString reverseCodePoints(const QString& input);

// Pieces between every occurrence of the separator; an empty separator gives code units.
QStringList split(const QString& input, const QString& separator);

// The index-th word of the trimmed text split at runs of white space.
std::optional<QString> nthWord(const QString& input, int64_t index);

// A template read into text blocks and placeholders ("{name}"; "{{" and "}}" are braces).
struct TemplatePart {
    bool placeholder;
    QString text; // the literal text, or the placeholder's name
};
std::vector<TemplatePart> parseTemplate(const QString& templ);

// Unicode white space as the text nodes see it (line ends and the byte order mark included).
bool isWhiteSpace(QChar c);
QString trimmed(const QString& input);

} // namespace lattiscope::text
