#pragma once

#include <QString>

namespace lattiscope::editor {

// Whether a list entry called `name` passes the search: every word of the search must be
// contained in one of the name's words, ignoring case. An empty search passes everything.
bool matchesSearch(const QString& search, const QString& name);

} // namespace lattiscope::editor
