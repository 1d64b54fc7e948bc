/*
 * Restores the autosaved project text from the store at start-up. An unreadable text is written to
 * a timestamped file beside the store before anything else can overwrite it, and its reason and
 * path are returned for a one-time message.
 */
#include "apps/desktop/AutosaveRestore.h"

#include "core/engine/Core.h"
#include "core/file/ProjectReader.h"
#include "core/services/KeyValueStore.h"
#include "core/services/Log.h"
#include "core/values/Error.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace lattiscope {

namespace {

QString keepCopy(const KeyValueStore& store, const QString& text) {
    // UTC time down to milliseconds, so copies kept on successive starts get different names.
    QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss-zzz");
    QString path = QFileInfo(store.path()).dir().filePath("unreadable-project-" + stamp + ".json");
    // QSaveFile writes to a temporary file and renames it only on commit, so a failed write leaves
    // no partial copy.
    QSaveFile file(path);
    QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcModel) << "Could not keep a copy of the unreadable autosave at" << path << ":"
                           << file.errorString();
        // An empty path makes message() say that no copy could be kept.
        return {};
    }
    // Read and write for the owner only, since the copy holds the user's project.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

} // namespace

QString UnreadableAutosave::message() const {
    QString text =
        "The autosaved project could not be read (" + reason + "), so an empty project was opened.";
    text += copyPath.isEmpty() ? QString(" No copy of it could be kept.")
                               : " A copy of it is kept at " + copyPath + ".";
    return text + " Save will ask where to write.";
}

std::optional<UnreadableAutosave> restoreAutosave(Core& core, KeyValueStore& store) {
    std::optional<QString> text = store.get("project");
    if (!text) {
        // A first start: one graph to draw in, open as a tab.
        core.project().createGraph();
        return std::nullopt;
    }
    try {
        // readProjectText or load raising an Error leaves the project to the handler below.
        core.load(readProjectText(core, text->toUtf8()));
        return std::nullopt;
    } catch (const Error& e) {
        UnreadableAutosave problem{e.message(), keepCopy(store, *text)};
        qCWarning(lcModel).noquote() << problem.message();
        return problem;
    }
}

} // namespace lattiscope
