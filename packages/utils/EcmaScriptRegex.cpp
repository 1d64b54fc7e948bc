#include "packages/utils/EcmaScriptRegex.h"

namespace lattiscope::utils {

namespace {

// JavaScript's \s: the Unicode space separators, the line terminators and U+FEFF. PCRE2 has no
// class of exactly these (its spaces take in U+0085 and U+180E), so they are listed.
const QString kSpaceItems =
    R"(\t\n\x{000B}\f\r \x{00A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F})"
    R"(\x{3000}\x{FEFF})";
const QString kSpace = "[" + kSpaceItems + "]";
const QString kNotSpace = "[^" + kSpaceItems + "]";
// JavaScript's "." without the s flag: anything but a line terminator.
const QString kDot = R"([^\n\r\x{2028}\x{2029}])";

bool isHex(QChar c) {
    return c.isDigit() || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isClassEscape(QChar c) {
    return QStringLiteral("dDwWsS").contains(c);
}

// Reads one pattern left to right and writes its PCRE2 form.
class Translator {
public:
    explicit Translator(const QString& pattern) : in_(pattern) {}

    QString run() {
        while (at_ < in_.size()) {
            QChar c = in_[at_];
            if (c == '\\') {
                out_ += escape(false);
            } else if (c == '[') {
                out_ += characterClass();
            } else if (c == '.') {
                out_ += kDot;
                ++at_;
            } else if (c == '$') {
                out_ += R"(\z)"; // only at the very end, not also before a final line break
                ++at_;
            } else {
                out_ += c;
                ++at_;
            }
        }
        return out_;
    }

private:
    bool ahead(const QString& text) const { return QStringView(in_).mid(at_).startsWith(text); }

    // An escape at `at_` (a backslash). \s is written by the caller inside a class.
    QString escape(bool inClass) {
        if (at_ + 1 >= in_.size()) {
            ++at_;
            return R"(\\)";
        }
        QChar c = in_[at_ + 1];
        at_ += 2;
        if (c == 's') return inClass ? kSpaceItems : kSpace;
        if (c == 'S') return kNotSpace;      // inside a class the caller handles it
        if (c == 'B' && inClass) return "B"; // no boundaries in a class
        if (QStringLiteral("dDwWbBfnrt").contains(c)) return QString('\\') + c;
        if (c == 'v') return R"(\x{000B})"; // PCRE2's \v is any vertical space
        if (c == 'u') return unicodeEscape();
        if (c == 'x' && at_ + 1 < in_.size() && isHex(in_[at_]) && isHex(in_[at_ + 1])) {
            at_ += 2;
            return R"(\x)" + in_.mid(at_ - 2, 2);
        }
        if (c == 'c' && at_ < in_.size() && in_[at_].isLetter() && in_[at_].unicode() < 128) {
            ++at_;
            return R"(\c)" + in_.mid(at_ - 1, 1);
        }
        if (c == 'c') return R"(\\c)";
        if (c == 'k' && at_ < in_.size() && in_[at_] == '<' && !inClass) return R"(\k)";
        if (c.isDigit()) return QString('\\') + c;
        // Any other letter escapes itself (\a is "a"), where PCRE2 gives many of them a
        // meaning of its own; other characters stand for themselves escaped or not.
        if (c.isLetter()) return QString(c);
        return QString('\\') + c;
    }

    // After "\u": four hex digits name a UTF-16 unit (two of them a surrogate pair); anything
    // else makes it the letter u.
    QString unicodeEscape() {
        auto unit = [&](qsizetype from) -> int {
            if (from + 4 > in_.size()) return -1;
            bool ok = false;
            int value = in_.mid(from, 4).toInt(&ok, 16);
            for (qsizetype i = from; i < from + 4; ++i)
                ok = ok && isHex(in_[i]);
            return ok ? value : -1;
        };
        int first = unit(at_);
        if (first < 0) return "u";
        at_ += 4;
        if (QChar::isHighSurrogate(char32_t(first)) && ahead(R"(\u)")) {
            int second = unit(at_ + 2);
            if (second >= 0 && QChar::isLowSurrogate(char32_t(second))) {
                at_ += 6;
                return QString(R"(\x{%1})")
                    .arg(uint(QChar::surrogateToUcs4(char16_t(first), char16_t(second))), 0, 16);
            }
        }
        return QString(R"(\x{%1})").arg(first, 4, 16, QChar('0'));
    }

    // A class at `at_` (an opening bracket), to its closing bracket.
    QString characterClass() {
        if (ahead("[^]")) {
            at_ += 3;
            return R"([\s\S])";
        }
        if (ahead("[]")) {
            at_ += 2;
            return "(?!)";
        }
        ++at_;
        bool negated = at_ < in_.size() && in_[at_] == '^';
        if (negated) ++at_;
        QString items;
        bool notSpace = false;
        bool afterClassEscape = false;
        while (at_ < in_.size() && in_[at_] != ']') {
            QChar c = in_[at_];
            if (c == '\\') {
                bool classEscape = at_ + 1 < in_.size() && isClassEscape(in_[at_ + 1]);
                if (ahead(R"(\S)")) {
                    notSpace = true;
                    at_ += 2;
                } else {
                    items += escape(true);
                }
                afterClassEscape = classEscape;
                continue;
            }
            // Next to a class escape a hyphen is a hyphen, not a range.
            bool beforeClassEscape =
                at_ + 2 < in_.size() && in_[at_ + 1] == '\\' && isClassEscape(in_[at_ + 2]);
            if (c == '-' && (afterClassEscape || beforeClassEscape))
                items += R"(\-)";
            else if (c == '[')
                items += R"(\[)"; // not the start of a POSIX class
            else
                items += c;
            afterClassEscape = false;
            ++at_;
        }
        if (at_ == in_.size()) return "[" + items; // unclosed: fails to compile, as it should
        ++at_;
        if (!notSpace) return QString(negated ? "[^" : "[") + items + "]";
        if (negated) // neither these items nor a non-space: a space that is not one of them
            return items.isEmpty() ? kSpace : "(?:(?![" + items + "])" + kSpace + ")";
        return items.isEmpty() ? kNotSpace : "(?:[" + items + "]|" + kNotSpace + ")";
    }

    const QString& in_;
    qsizetype at_ = 0;
    QString out_;
};

} // namespace

QString translateEcmaScriptPattern(const QString& pattern) {
    return Translator(pattern).run();
}

QRegularExpression ecmaScriptRegex(const QString& pattern) {
    return QRegularExpression(translateEcmaScriptPattern(pattern));
}

} // namespace lattiscope::utils
