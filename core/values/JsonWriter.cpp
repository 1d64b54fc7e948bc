/*
 * Serializes a Boost.JSON value to text in one recursive pass. writeJson sets up a Writer over a
 * string, and the Writer's write dispatches on the value's kind and recurses into arrays and
 * objects. depth_ counts the open containers and, with the indent width the style picks (4, 2, or
 * 0 for compact), sets how far each new line is indented. Compact output has no newlines and no
 * space after colons.
 */
#include "core/values/JsonWriter.h"

#include "core/values/NumberFormat.h"

#include <boost/json/value.hpp>
#include <charconv>
#include <cmath>
#include <string_view>

namespace lattiscope {

namespace {

// Quotes, backslashes and control characters below 0x20 must be escaped in JSON strings. Bytes
// 0x80 and above pass through, so UTF-8 text is written as is.
bool needsEscape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!needsEscape(c)) continue;
        // Copy the plain run in one go; escapes are rare in real projects.
        out.append(text.data() + runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    // Flushes the run after the last escape, or the whole text when nothing needed escaping.
    out.append(text.data() + runStart, text.size() - runStart);
    out += '"';
}

template <typename Integer> void appendInteger(std::string& out, Integer value) {
    // 24 chars hold the longest 64-bit integer (20 digits) with a sign; the end pointer from
    // to_chars gives the length written.
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

class Writer {
public:
    Writer(std::string& out, JsonStyle style) : out_(out), indentWidth_(indentWidth(style)) {}

    void write(const boost::json::value& value) {
        switch (value.kind()) {
        case boost::json::kind::null:
            out_ += "null";
            break;
        case boost::json::kind::bool_:
            out_ += value.get_bool() ? "true" : "false";
            break;
        case boost::json::kind::int64:
            appendInteger(out_, value.get_int64());
            break;
        case boost::json::kind::uint64:
            appendInteger(out_, value.get_uint64());
            break;
        case boost::json::kind::double_:
            writeDouble(value.get_double());
            break;
        case boost::json::kind::string:
            appendEscaped(out_, value.get_string());
            break;
        case boost::json::kind::array:
            writeArray(value.get_array());
            break;
        case boost::json::kind::object:
            writeObject(value.get_object());
            break;
        }
    }

private:
    void writeDouble(double value) {
        // JSON has no NaN or Infinity; JSON.stringify turns them into null.
        if (std::isfinite(value))
            appendNumber(out_, value);
        else
            out_ += "null";
    }

    void writeArray(const boost::json::array& array) {
        // Empty containers stay on one line, without the newline a closing bracket otherwise gets.
        if (array.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        ++depth_;
        bool first = true;
        for (const auto& element : array) {
            beginEntry(first);
            write(element);
        }
        // Depth drops before the newline so the closing bracket lines up with the line that opened
        // it.
        --depth_;
        newline();
        out_ += ']';
    }

    void writeObject(const boost::json::object& object) {
        if (object.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        ++depth_;
        bool first = true;
        for (const auto& member : object) {
            beginEntry(first);
            appendEscaped(out_, member.key());
            out_ += indentWidth_ > 0 ? ": " : ":";
            write(member.value());
        }
        --depth_;
        newline();
        out_ += '}';
    }

    // A comma follows each earlier entry, then every entry starts its own line at the current
    // depth. For example, [1,2] indented by 2 puts "[", "  1,", "  2" and "]" on four lines.
    void beginEntry(bool& first) {
        if (!first) out_ += ',';
        first = false;
        newline();
    }

    void newline() {
        if (indentWidth_ == 0) return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth_ * indentWidth_), ' ');
    }

    static int indentWidth(JsonStyle style) {
        switch (style) {
        case JsonStyle::Indented:
            return 4;
        case JsonStyle::IndentedBy2:
            return 2;
        case JsonStyle::Compact:
            break;
        }
        return 0;
    }

    std::string& out_;
    int indentWidth_;
    int depth_ = 0;
};

} // namespace

std::string writeJson(const boost::json::value& value, JsonStyle style) {
    std::string out;
    // Growth is geometric anyway; this just skips the first few tiny reallocations.
    out.reserve(512);
    Writer(out, style).write(value);
    return out;
}

} // namespace lattiscope
