#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace lattiscope {

// What a file the user chooses holds: a project, or JSON lines (a scenario, its actions).
enum class FileKind { Project, JsonLines };

// The questions the shell asks the user; tests answer them without a window.
class ShellDialogs {
public:
    virtual ~ShellDialogs() = default;
    // A path to save to, or nothing when the user cancels; the dialog starts at `suggested`.
    virtual std::optional<QString> askSavePath(const QString& suggested,
                                               FileKind kind = FileKind::Project) = 0;
    // A file to open, or nothing when the user cancels; the dialog starts in `folder`.
    virtual std::optional<QString> askOpenPath(const QString& folder,
                                               FileKind kind = FileKind::Project) = 0;
    virtual bool askYesNo(const QString& question) = 0;
    // A whole number from `lowest` to `highest`, or nothing when the user cancels.
    virtual std::optional<int> askNumber(const QString& question, int initial, int lowest,
                                         int highest) = 0;
    // Something went wrong that the user must know about.
    virtual void showError(const QString& message) = 0;
};

// The platform's own dialogs, over the given window.
class NativeShellDialogs : public ShellDialogs {
public:
    explicit NativeShellDialogs(QWidget* window) : window_(window) {}
    std::optional<QString> askSavePath(const QString& suggested, FileKind kind) override;
    std::optional<QString> askOpenPath(const QString& folder, FileKind kind) override;
    bool askYesNo(const QString& question) override;
    std::optional<int> askNumber(const QString& question, int initial, int lowest,
                                 int highest) override;
    void showError(const QString& message) override;

private:
    QWidget* window_;
};

} // namespace lattiscope
