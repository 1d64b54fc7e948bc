/*
 * Turns date text into milliseconds since the epoch, and a millisecond duration into text.
 * parseDate trims its input and tries its readers in a fixed order: a date-only ISO form, an ISO
 * date-time, the printed form handled by printedForm, then RFC 2822. It returns the first success,
 * and nothing when every reader fails. formatDuration splits the millisecond count into parts
 * once, then walks the template, copying bracketed text and literal characters and replacing each
 * token with its zero-padded part.
 */
#include "packages/utils/TimeFunctions.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <array>

namespace lattiscope::timefn {

namespace {

// The whole string must match. The leading weekday is only checked for being three letters, never
// against the date, and a trailing parenthesised zone name is skipped. Captures 1 to 9 are the
// month name, day, year, hours, minutes, seconds, offset sign, offset hours and offset minutes.
std::optional<int64_t> printedForm(const QString& text) {
    // "Tue Mar 05 2024 10:00:00 GMT+0100", optionally followed by the zone's name.
    static const QRegularExpression printed(
        R"(^[A-Za-z]{3} ([A-Za-z]{3}) (\d{1,2}) (\d{4}) (\d{2}):(\d{2}):(\d{2}) GMT([+-])(\d{2})(\d{2})(?: \(.*\))?$)");
    auto m = printed.match(text);
    if (!m.hasMatch()) return std::nullopt;
    static const QStringList months{"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
    // Month names are compared in lower case, so "MAR" and "Mar" both give index 2, which becomes
    // month 3 below.
    qsizetype month = months.indexOf(m.captured(1).toLower());
    if (month < 0) return std::nullopt;
    QDate date(m.captured(3).toInt(), int(month) + 1, m.captured(2).toInt());
    QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // QDate and QTime reject impossible values such as 30 February or hour 25, so these give
    // nothing rather than a rolled-over date.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    // The offset is in seconds: "+0130" gives (1 * 60 + 30) * 60 = 5400, and a "-" sign negates
    // it.
    int offset = (m.captured(8).toInt() * 60 + m.captured(9).toInt()) * 60;
    if (m.captured(7) == "-") offset = -offset;
    // A fixed-offset zone makes the result independent of the machine's local zone.
    return QDateTime(date, time, QTimeZone(offset)).toMSecsSinceEpoch();
}

} // namespace

std::optional<int64_t> parseDate(const QString& input) {
    QString text = input.trimmed();
    // Date-only forms are UTC.
    static const QRegularExpression dateOnly(R"(^(\d{4})(?:-(\d{2})(?:-(\d{2}))?)?$)");
    // This runs before Qt's ISO reader, so a bare date is read as UTC midnight. A missing month or
    // day is 1, so "2024" is 1 January and "2024-03" is 1 March.
    if (auto m = dateOnly.match(text); m.hasMatch()) {
        QDate date(m.captured(1).toInt(), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt(),
                   m.captured(3).isEmpty() ? 1 : m.captured(3).toInt());
        if (!date.isValid()) return std::nullopt;
        return QDateTime(date, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    }
    // Date-times without an offset are local time, as Qt reads them.
    if (QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs); iso.isValid())
        return iso.toMSecsSinceEpoch();
    if (auto printed = printedForm(text)) return printed;
    // The usual UTC form names its zone "GMT", which the RFC 2822 reader wants as an offset.
    if (text.endsWith(" GMT")) text = text.chopped(4) + " +0000";
    // Because the text was trimmed, a trailing " GMT" is still found when the input ends in
    // spaces; "Tue, 05 Mar 2024 09:00:00 GMT" reaches this reader as "Tue, 05 Mar 2024 09:00:00
    // +0000".
    if (QDateTime rfc = QDateTime::fromString(text, Qt::RFC2822Date); rfc.isValid())
        return rfc.toMSecsSinceEpoch();
    return std::nullopt;
}

// A year is 365 days and a month one twelfth of that, 30 days 10 hours. Division truncates, so a
// negative ms gives parts that are all zero or negative. Example: 90061001 ms gives 0 years, 0
// months, 1 day, 1 hour, 1 minute, 1 second and 1 ms, so the default template writes
// "0000-00-01T01:01:01".
QString formatDuration(int64_t ms, const QString& templ) {
    // Parts by successive division, each toward zero, the remainder carried on.
    constexpr std::array<int64_t, 6> unitMs{31536000000, 2628000000, 86400000,
                                            3600000,     60000,      1000};
    std::array<int64_t, 7> parts{};
    int64_t rest = ms;
    for (size_t i = 0; i < unitMs.size(); ++i) {
        parts[i] = rest / unitMs[i];
        rest %= unitMs[i];
    }
    // Milliseconds are what is left after whole seconds: 0 to 999 when ms is not negative.
    parts[6] = rest;
    enum { Years, Months, Days, Hours, Minutes, Seconds, Millis };

    struct Token {
        const char* text;
        int part;
        int width;
    };
    // Longest first, so "YYYY" wins over "YY" and "Y".
    static const Token tokens[] = {{"YYYY", Years, 4}, {"SSS", Millis, 3}, {"YY", Years, 2},
                                   {"MM", Months, 2},  {"DD", Days, 2},    {"HH", Hours, 2},
                                   {"mm", Minutes, 2}, {"ss", Seconds, 2}, {"Y", Years, 1},
                                   {"M", Months, 1},   {"D", Days, 1},     {"H", Hours, 1},
                                   {"m", Minutes, 1},  {"s", Seconds, 1}};
    QString pattern = templ.isEmpty() ? QString("YYYY-MM-DDTHH:mm:ss") : templ;
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        // A "[" with no "]" after it falls through and is copied as an ordinary character.
        if (pattern[i] == '[') {
            qsizetype close = pattern.indexOf(']', i + 1);
            if (close > i) {
                out += QStringView(pattern).mid(i + 1, close - i - 1);
                i = close + 1;
                continue;
            }
        }
        const Token* found = nullptr;
        // Matching is case-sensitive, so "MM" is months and "mm" is minutes. Text that starts no
        // token, such as "T" or a lone "S", is copied one code unit at a time.
        for (const auto& token : tokens)
            if (QStringView(pattern).mid(i).startsWith(QLatin1String(token.text))) {
                found = &token;
                break;
            }
        if (!found) {
            out += pattern[i++];
            continue;
        }
        // Padding only adds zeros and never cuts: 12345 days under "DD" stay "12345", and "YY"
        // does not shorten a year to two digits. A negative part such as "-5" is already two wide,
        // so "MM" leaves it as "-5".
        out += QString::number(parts[size_t(found->part)]).rightJustified(found->width, '0');
        i += qsizetype(qstrlen(found->text));
    }
    return out;
}

} // namespace lattiscope::timefn
