/*
 * Moves the project between Core and files through the shell's dialogs. It keeps url_, the file
 * last saved or loaded, and mirrors it into the optional store as a JSON string. Each replacing
 * action first runs offerToSave. Only a successful save or load remembers its path, while examples
 * and pasted projects forget it. Store failures are only logged, and the path in memory is still
 * updated.
 */
#include "apps/desktop/ProjectPersistence.h"

#include "apps/common/ProjectFiles.h"
#include "apps/desktop/ShellDialogs.h"
#include "core/engine/Core.h"
#include "core/services/KeyValueStore.h"
#include "core/services/Log.h"
#include "core/values/Error.h"
#include "editor/clipboard/ClipboardActions.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace lattiscope {

namespace {

// The path is stored as a JSON text.
QString asJsonText(const QString& text) {
    // A one-element array is serialised compactly and its brackets are cut off, which leaves the
    // quoted, escaped string: a\b becomes "a\\b" with quotes.
    QByteArray list = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(list.mid(1, list.size() - 2));
}

std::optional<QString> fromJsonText(const QString& text) {
    // Text that does not parse gives an empty array, so the value at 0 is undefined; that case,
    // like any value that is not a string, gives none.
    QJsonDocument doc = QJsonDocument::fromJson(("[" + text + "]").toUtf8());
    QJsonValue value = doc.array().at(0);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace

ProjectPersistence::ProjectPersistence(Core& core, KeyValueStore* store, ShellDialogs& dialogs)
    : core_(core), store_(store), dialogs_(dialogs) {
    // With no store, or with a stored value that is not a JSON string, no file is remembered.
    if (auto stored = store_ ? store_->get("currentProjectUrl") : std::nullopt)
        url_ = fromJsonText(*stored);
}

bool ProjectPersistence::saveProject(SaveMode mode) {
    std::optional<QString> path = mode == SaveMode::ToCurrentPath ? url_ : std::nullopt;
    // ToCurrentPath with no remembered file also asks, and suggests a default name in the start
    // folder.
    if (!path) path = dialogs_.askSavePath(QDir(startFolder()).filePath("lattiscope-project.json"));
    if (!path) return false;
    if (QString error = saveProjectFile(core_.project(), *path); !error.isEmpty()) {
        qCWarning(lcModel).noquote() << "Save Project failed:" << error;
        dialogs_.showError("The project was not saved: " + error);
        return false;
    }
    // This is reached only after a successful write, so a failed save keeps the earlier path.
    rememberUrl(*path);
    return true;
}

bool ProjectPersistence::offerToSave() {
    // Answering no counts as success; answering yes gives the result of a save to the current
    // path.
    return !dialogs_.askYesNo("Would you like to save this project?") || saveProject();
}

bool ProjectPersistence::loadProject(const std::optional<QString>& file) {
    if (!offerToSave()) return false;
    std::optional<QString> path = file ? file : dialogs_.askOpenPath(startFolder());
    // The path is remembered only after the load succeeded.
    if (!path || !replaceWith(*path)) return false;
    rememberUrl(*path);
    return true;
}

bool ProjectPersistence::openExample(const QString& file) {
    if (!offerToSave() || !replaceWith(file)) return false;
    forgetUrl();
    return true;
}

bool ProjectPersistence::replaceWith(const QString& path) {
    if (QString error = loadProjectFile(core_, path); !error.isEmpty()) {
        qCWarning(lcModel).noquote() << "Load Project failed:" << error;
        dialogs_.showError("The project was not loaded: " + error);
        return false;
    }
    return true;
}

bool ProjectPersistence::pasteProject(const StoredProject& project) {
    if (!offerToSave()) return false;
    try {
        editor::pasteProject(core_, project);
    } catch (const Error& e) {
        dialogs_.showError("The pasted project was not loaded: " + e.message());
        return false;
    }
    forgetUrl();
    return true;
}

QString ProjectPersistence::startFolder() const {
    if (url_) {
        QFileInfo file(*url_);
        // If the remembered file's folder no longer exists, the home folder is used instead.
        if (file.dir().exists()) return file.absolutePath();
    }
    return QDir::homePath();
}

void ProjectPersistence::forgetUrl() {
    url_.reset();
    if (!store_) return;
    try {
        store_->remove("currentProjectUrl");
    } catch (const std::exception& e) {
        qCWarning(lcModel) << "Could not forget the project path:" << e.what();
    }
}

void ProjectPersistence::rememberUrl(const QString& path) {
    url_ = path;
    if (!store_) return;
    try {
        store_->set("currentProjectUrl", asJsonText(path));
    } catch (const std::exception& e) {
        qCWarning(lcModel) << "Could not remember the project path:" << e.what();
    }
}

} // namespace lattiscope
