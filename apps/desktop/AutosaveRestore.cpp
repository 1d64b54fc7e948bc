#include "apps/desktop/AutosaveRestore.h"

#include "core/Core.h"
#include "core/Error.h"
#include "core/KeyValueStore.h"
#include "core/Log.h"
#include "core/ProjectReader.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace lattiscope {

namespace {

QString keepCopy(const KeyValueStore& store, const QString& text) {
    QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss-zzz");
    QString path = QFileInfo(store.path()).dir().filePath("unreadable-project-" + stamp + ".json");
    QSaveFile file(path);
    QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcModel) << "Could not keep a copy of the unreadable autosave at" << path << ":"
                           << file.errorString();
        return {};
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

} // namespace

QString restoreAutosave(Core& core, KeyValueStore& store) {
    std::optional<QString> text = store.get("project");
    if (!text) return {};
    try {
        core.load(readProjectText(core, text->toUtf8()));
        return {};
    } catch (const Error& e) {
        QString copy = keepCopy(store, *text);
        qCWarning(lcModel).noquote()
            << "The autosaved project cannot be read (" + e.message() +
                   "); starting with an empty project."
            << (copy.isEmpty() ? QString() : "A copy of it is kept at " + copy);
        return copy;
    }
}

} // namespace lattiscope
