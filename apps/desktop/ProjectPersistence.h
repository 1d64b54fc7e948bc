#pragma once

#include <QString>
#include <optional>

namespace lattiscope {

class Core;
class KeyValueStore;
class ShellDialogs;

enum class SaveMode { ToCurrentPath, AskForPath };

// Saving the project to a file and loading one; remembers the file last used in the store
// ("currentProjectUrl"), so a plain save after a restart writes there without asking.
class ProjectPersistence {
public:
    ProjectPersistence(Core& core, KeyValueStore* store, ShellDialogs& dialogs);

    // Returns whether the project was written.
    bool saveProject(SaveMode mode = SaveMode::ToCurrentPath);
    // Returns whether another project was loaded.
    bool loadProject();
    const std::optional<QString>& url() const { return url_; }
    // Forgets the file last used, so the next Save asks where: the project shown is not the
    // one that file holds.
    void forgetUrl();

private:
    void rememberUrl(const QString& path);

    Core& core_;
    KeyValueStore* store_;
    ShellDialogs& dialogs_;
    std::optional<QString> url_;
};

} // namespace lattiscope
