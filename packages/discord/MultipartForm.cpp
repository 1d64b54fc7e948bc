/*
 * Builds a multipart/form-data body from text fields in their given order. Each part names its
 * field and holds its UTF-8 value, and a closing boundary line ends the body.
 */
#include "packages/discord/MultipartForm.h"

#include <QRandomGenerator>

namespace lattiscope {

MultipartForm multipartForm(const std::vector<std::pair<QString, QString>>& fields) {
    std::vector<std::pair<QByteArray, QByteArray>> parts;
    for (const auto& [name, value] : fields)
        parts.emplace_back(name.toUtf8(), value.toUtf8());
    QByteArray boundary;
    auto clashes = [&] {
        for (const auto& [name, value] : parts)
            if (value.contains(boundary) || name.contains(boundary)) return true;
        return false;
    };
    // Draws a random base-36 boundary and draws again while any field's name or value contains it,
    // so no part can be cut short by its own content.
    do {
        boundary = "lattiscope-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    } while (clashes());
    MultipartForm form{"multipart/form-data; boundary=" + boundary, {}};
    for (const auto& [name, value] : parts)
        form.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                     "\"\r\n\r\n" + value + "\r\n";
    form.body += "--" + boundary + "--\r\n";
    return form;
}

} // namespace lattiscope
