#pragma once

#include <QString>
#include <QStringList>

namespace lattiscope::editor {

// The alternatives a print search highlights: the trimmed search without punctuation,
// split at white space. Empty when nothing is left.
QStringList highlightTerms(const QString& search);

// The text as rich text with every case-insensitive occurrence of a term marked in the
// focus colour; line breaks and spaces are kept.
QString highlightedHtml(const QString& text, const QStringList& terms);

} // namespace lattiscope::editor
