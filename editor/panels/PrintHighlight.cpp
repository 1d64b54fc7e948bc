/*
 * Splits a print search into terms and renders text as HTML with each occurrence of a term on a
 * focus-coloured background. highlightTerms keeps letters, digits, underscores and white space
 * only. highlightedHtml first marks the matched characters for every term, then opens and closes
 * one span for each run of marked characters.
 */
#include "editor/panels/PrintHighlight.h"

#include "editor/canvas/CanvasColors.h"

#include <QRegularExpression>
#include <vector>

namespace lattiscope::editor {

QStringList highlightTerms(const QString& search) {
    QString kept;
    for (QChar c : search.trimmed())
        if (c.isLetterOrNumber() || c == '_' || c.isSpace()) kept += c;
    return kept.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}

QString highlightedHtml(const QString& text, const QStringList& terms) {
    // Alternatives may overlap, so mark characters first and emit runs afterwards.
    std::vector<bool> marked(size_t(text.size()), false);
    for (const QString& term : terms)
        for (qsizetype at = text.indexOf(term, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(term, at + 1, Qt::CaseInsensitive))
            std::fill_n(marked.begin() + at, term.size(), true);

    QString html = "<span style=\"white-space: pre-wrap\">";
    bool inMark = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (marked[size_t(i)] != inMark) {
            inMark = marked[size_t(i)];
            html += inMark ? "<span style=\"background-color: " + colors::kFocus.name() + "\">"
                           : QString("</span>");
        }
        // A line break becomes <br>; every other character is escaped one at a time.
        html += text[i] == '\n' ? QString("<br>") : QString(text[i]).toHtmlEscaped();
    }
    if (inMark) html += "</span>";
    return html + "</span>";
}

} // namespace lattiscope::editor
