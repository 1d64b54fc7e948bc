#pragma once

#include <QString>
#include <optional>

namespace lattiscope {

class Core;
struct StoredProject;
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
    // Returns whether another project was loaded: the file given, or one the user chooses.
    // A file that cannot be loaded is told to the user with the reader's reason and changes
    // nothing.
    bool loadProject(const std::optional<QString>& file = std::nullopt);
    // Replaces the shown project with a copy of the example's, as Load does; the example's
    // file is not remembered, so Save asks where to write the copy.
    bool openExample(const QString& file);
    // Replaces the shown project with a pasted one, as Load does with a file's: the user may
    // save the shown one first, and the remembered file is forgotten, so a plain Save never
    // writes the pasted project over it. Returns whether it was replaced.
    bool pasteProject(const StoredProject& project);
    // Where the file dialogs start: the current project's folder, else the home folder.
    QString startFolder() const;
    const std::optional<QString>& url() const { return url_; }
    // Forgets the file last used, so the next Save asks where: the project shown is not the
    // one that file holds.
    void forgetUrl();

private:
    // Asks whether to save the shown project before it is replaced. False when the user
    // wanted it saved and it was not (cancelled or failed): nothing may replace it then.
    bool offerToSave();
    // Loads the file over the shown project; tells the user why when it cannot.
    bool replaceWith(const QString& path);
    void rememberUrl(const QString& path);

    Core& core_;
    KeyValueStore* store_;
    ShellDialogs& dialogs_;
    std::optional<QString> url_;
};

} // namespace lattiscope
