/*
 * A rectangular note on a graph, with its id, position, size, text and tint, compared member by
 * member.
 */
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <cstdint>

namespace lattiscope {

class Graph;

struct CommentBox {
    int64_t id = 0;
    Graph* graph = nullptr;
    QPointF position;
    QSizeF size;
    QString text;
    QString tint = "#FFF";
    bool operator==(const CommentBox&) const = default;
};

} // namespace lattiscope
