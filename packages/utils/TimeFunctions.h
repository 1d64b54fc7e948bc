#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Time parsing and duration formatting of the Utils nodes.
namespace lattiscope::timefn {

// Milliseconds since the epoch for an ISO 8601 date (read as UTC) or date-time (read as
// local time unless it has an offset), or a date as usually printed
// ("Tue Mar 05 2024 10:00:00 GMT+0100", "Tue, 05 Mar 2024 09:00:00 GMT").
std::optional<int64_t> parseDate(const QString& text);

// A duration in milliseconds written with a template of tokens (YYYY, MM, DD, HH, mm, ss, SSS
// ...; "[text]" is copied as is). An empty template is "YYYY-MM-DDTHH:mm:ss".
QString formatDuration(int64_t ms, const QString& templ);

} // namespace lattiscope::timefn
