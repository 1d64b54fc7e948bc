/*
 * Lists the example projects shipped with the program. Each subfolder holding a "project.json" is
 * one example, and its title comes from the project's "name" field. The first folder in the list
 * that holds any examples wins.
 */
#include "apps/desktop/Examples.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace lattiscope {

namespace {
// Project files are small; a larger file is not an example's.
constexpr qint64 kMaxExampleBytes = 4 * 1024 * 1024;

QString titleOf(const QString& file, const QString& fallback) {
    QFile in(file);
    // A file that cannot be opened, is over 4 MiB, is not a JSON object or has a blank name falls
    // back to the folder's name.
    if (!in.open(QIODevice::ReadOnly) || in.size() > kMaxExampleBytes) return fallback;
    QString name = QJsonDocument::fromJson(in.readAll()).object().value("name").toString();
    return name.trimmed().isEmpty() ? fallback : name;
}
} // namespace

std::vector<Example> findExamples(const QStringList& folders) {
    for (const QString& folder : folders) {
        std::vector<Example> found;
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString file = dir.filePath(name + "/project.json");
            if (QFileInfo(file).isFile()) found.push_back({titleOf(file, name), file});
        }
        // Later folders are not looked at, so an installed set hides the source tree's.
        if (!found.empty()) return found;
    }
    return {};
}

QStringList exampleFolders() {
    // The second path comes from LATTISCOPE_SOURCE_EXAMPLES, a macro the build has to define.
    return {QCoreApplication::applicationDirPath() + "/../share/lattiscope/examples",
            QStringLiteral(LATTISCOPE_SOURCE_EXAMPLES)};
}

} // namespace lattiscope
