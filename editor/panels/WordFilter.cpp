/*
 * Implements the list search: both texts are lowercased and split on spaces, and each search word
 * must be a substring of some word of the name.
 */
#include "editor/panels/WordFilter.h"

#include <QStringList>
#include <algorithm>

namespace lattiscope::editor {

namespace {
QStringList words(const QString& text) {
    return text.toLower().split(' ', Qt::SkipEmptyParts);
}
} // namespace

bool matchesSearch(const QString& search, const QString& name) {
    const QStringList nameWords = words(name);
    const QStringList searchWords = words(search);
    return std::all_of(searchWords.begin(), searchWords.end(), [&](const QString& wanted) {
        // For example, the search "var 4" passes "Variable 4".
        return std::any_of(nameWords.begin(), nameWords.end(),
                           [&](const QString& word) { return word.contains(wanted); });
    });
}

} // namespace lattiscope::editor
