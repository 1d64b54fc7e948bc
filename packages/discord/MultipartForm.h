#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace lattiscope {

// A multipart/form-data body of text fields, in order.
struct MultipartForm {
    QByteArray contentType; // "multipart/form-data; boundary=…"
    QByteArray body;
};
// The boundary is random, and drawn again in the unlikely case a value contains it.
MultipartForm multipartForm(const std::vector<std::pair<QString, QString>>& fields);

} // namespace lattiscope
