/*
 * Text helpers of the Utils nodes, working on UTF-16 code units. They cover literal
 * find-and-replace with "$" patterns, substrings, splitting, trimming, picking words, reversing by
 * code point, and parsing "{name}" templates into text and placeholder parts. replaceFirst and
 * replaceAll share replace, which takes match positions from matches and writes each replacement
 * through appendReplacement.
 */
#include "packages/utils/TextFunctions.h"

#include <algorithm>

namespace lattiscope::text {

namespace {

// "$$" gives "$", "$&" the match, "$`" the text before it and "$'" the text after it. For "abc"
// with find "b" and replacement "[$`|$']", the result is "a[a|c]c".
void appendReplacement(QString& out, const QString& input, qsizetype at, qsizetype length,
                       const QString& replacement) {
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        QChar c = replacement[i];
        if (c != '$' || i + 1 >= replacement.size()) {
            out += c;
            continue;
        }
        QChar next = replacement[i + 1];
        if (next == '$')
            out += '$';
        else if (next == '&')
            out += QStringView(input).mid(at, length);
        else if (next == '`')
            out += QStringView(input).left(at);
        else if (next == '\'')
            out += QStringView(input).mid(at + length);
        else {
            // Skipping ++i leaves the next character to be read normally, so "$1" stays "$1".
            out += c; // any other "$" is literal
            continue;
        }
        ++i;
    }
}

// Positions of the non-overlapping matches, left to right; an empty find text matches
// between every two code units and at both ends.
std::vector<qsizetype> matches(const QString& input, const QString& find, bool all) {
    std::vector<qsizetype> out;
    if (find.isEmpty()) {
        // For "ab" an empty find gives positions 0, 1 and 2, so replaceAll with "-" yields
        // "-a-b-".
        for (qsizetype i = 0; i <= input.size(); ++i) {
            out.push_back(i);
            if (!all) break;
        }
        return out;
    }
    // The search resumes after the match, so matches never overlap: "aaa" with find "aa" matches
    // only at 0.
    for (qsizetype at = input.indexOf(find); at >= 0; at = input.indexOf(find, at + find.size())) {
        out.push_back(at);
        if (!all) break;
    }
    return out;
}

QString replace(const QString& input, const QString& find, const QString& replacement, bool all) {
    QString out;
    qsizetype copied = 0;
    for (qsizetype at : matches(input, find, all)) {
        out += QStringView(input).mid(copied, at - copied);
        appendReplacement(out, input, at, find.size(), replacement);
        copied = at + find.size();
    }
    out += QStringView(input).mid(copied);
    return out;
}

} // namespace

QString replaceFirst(const QString& input, const QString& find, const QString& replacement) {
    return replace(input, find, replacement, false);
}

QString replaceAll(const QString& input, const QString& find, const QString& replacement) {
    return replace(input, find, replacement, true);
}

QString substring(const QString& input, int64_t start, int64_t end) {
    int64_t n = input.size();
    // End 0 means the end of the text: ("hello", 1, 0) → "ello". Ends are clamped and swapped when
    // reversed, so (4, 1) → "ell".
    if (end == 0) end = n;
    start = std::clamp<int64_t>(start, 0, n);
    end = std::clamp<int64_t>(end, 0, n);
    if (start > end) std::swap(start, end);
    return input.mid(qsizetype(start), qsizetype(end - start));
}

QString reverseCodePoints(const QString& input) {
    QString out;
    out.reserve(input.size());
    // A surrogate pair is copied in its original order, so characters outside the BMP survive; a
    // lone surrogate moves alone.
    for (qsizetype i = input.size(); i > 0;) {
        QChar c = input[i - 1];
        if (c.isLowSurrogate() && i >= 2 && input[i - 2].isHighSurrogate()) {
            out += input[i - 2];
            out += c;
            i -= 2;
        } else {
            out += c;
            --i;
        }
    }
    return out;
}

QStringList split(const QString& input, const QString& separator) {
    QStringList out;
    // An empty separator splits by code unit, so it breaks surrogate pairs and gives an empty list
    // for empty input. A non-empty separator gives [""] for empty input.
    if (separator.isEmpty()) {
        for (QChar c : input)
            out.append(QString(c));
        return out;
    }
    qsizetype from = 0;
    for (qsizetype at = input.indexOf(separator); at >= 0; at = input.indexOf(separator, from)) {
        out.append(input.mid(from, at - from));
        from = at + separator.size();
    }
    out.append(input.mid(from));
    return out;
}

bool isWhiteSpace(QChar c) {
    // U+FEFF is added to Qt's spaces.
    return c.isSpace() || c == QChar(0xFEFF);
}

QString trimmed(const QString& input) {
    qsizetype begin = 0, end = input.size();
    while (begin < end && isWhiteSpace(input[begin]))
        ++begin;
    while (end > begin && isWhiteSpace(input[end - 1]))
        --end;
    return input.mid(begin, end - begin);
}

std::optional<QString> nthWord(const QString& input, int64_t index) {
    QString text = trimmed(input);
    QStringList words;
    QString word;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isWhiteSpace(text[i])) {
            word += text[i];
        } else if (i == 0 || !isWhiteSpace(text[i - 1])) {
            words.append(word);
            word.clear();
        }
    }
    words.append(word);
    if (index < 0 || index >= words.size()) return std::nullopt;
    return words[qsizetype(index)];
}

std::vector<TemplatePart> parseTemplate(const QString& templ) {
    std::vector<TemplatePart> parts;
    QString pending;
    bool inPlaceholder = false;
    auto flushText = [&] {
        if (!pending.isEmpty()) parts.push_back({false, pending});
        pending.clear();
    };
    for (qsizetype i = 0; i < templ.size(); ++i) {
        QChar c = templ[i];
        QChar next = i + 1 < templ.size() ? templ[i + 1] : QChar();
        if (inPlaceholder) {
            if (c == '}') {
                // Inside braces nothing is escaped and "{" is part of the name; "{}" gives a
                // placeholder with an empty name.
                parts.push_back({true, pending});
                pending.clear();
                inPlaceholder = false;
            } else {
                pending += c;
            }
        } else if (c == '{' && next == '{') {
            pending += '{';
            ++i;
        } else if (c == '}' && next == '}') {
            pending += '}';
            ++i;
        } else if (c == '{') {
            flushText();
            inPlaceholder = true;
        } else if (c == '}') {
            flushText(); // a single "}" ends the block and is dropped
        } else {
            pending += c;
        }
    }
    flushText(); // an unclosed placeholder's characters become text
    return parts;
}

} // namespace lattiscope::text
