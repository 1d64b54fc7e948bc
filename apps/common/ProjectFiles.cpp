/*
 * Saves and loads project files, returning file errors and caught Error exceptions as messages.
 * Saving goes through QSaveFile, so the target changes only when commit succeeds.
 */
#include "apps/common/ProjectFiles.h"

#include "core/engine/Core.h"
#include "core/file/ProjectReader.h"
#include "core/file/ProjectWriter.h"
#include "core/values/Error.h"
#include "core/values/JsonWriter.h"

#include <QFile>
#include <QSaveFile>

namespace lattiscope {

namespace {

QString writeProjectFile(Project& project, const QString& path) {
    QSaveFile file(path);
    std::string text;
    try {
        // The JSON is built before the file is opened, so a project that cannot be serialized
        // leaves the target untouched.
        text = writeJson(writeProject(project), JsonStyle::Indented);
    } catch (const Error& e) {
        return "cannot write " + path + ": " + e.message();
    }
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) < 0 ||
        !file.commit())
        return "cannot write " + path + ": " + file.errorString();
    return {};
}

} // namespace

QString saveProjectFile(Project& project, const QString& path) {
    QString previousName = project.name;
    // The name is set before writing so that the file stores it; a path that yields no name keeps
    // the current one.
    if (QString name = projectNameFromPath(path); !name.isEmpty()) project.name = name;
    QString error = writeProjectFile(project, path);
    if (!error.isEmpty()) project.name = previousName; // a failed save renames nothing
    return error;
}

QString loadProjectFile(Core& core, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "cannot read " + path + ": " + file.errorString();
    QByteArray text = file.readAll();
    try {
        // The whole text is read and turned into a project before core.load replaces the current
        // one.
        core.load(readProjectText(core, text));
    } catch (const Error& e) {
        return path + ": " + e.message();
    }
    return {};
}

} // namespace lattiscope
