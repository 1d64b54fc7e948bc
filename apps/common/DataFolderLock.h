#pragma once

#include "core/values/Error.h"

#include <QLockFile>
#include <QString>

namespace lattiscope {

// The data folder is in use by another program of ours.
class DataFolderBusy : public Error {
public:
    DataFolderBusy(QString folder, const QString& holder);
    const QString& folder() const { return folder_; }

private:
    QString folder_;
};

// One program per data folder: two on one folder would overwrite each other's settings and
// autosave, answer the same events twice and fight over server ports. The lock is a file in
// the folder naming its holder; one left by a program that has ended is taken over.
class DataFolderLock {
public:
    // Takes the folder's lock, or raises DataFolderBusy naming the program holding it.
    explicit DataFolderLock(const QString& folder);

    // The local socket a desktop on this folder listens on, to be asked to show its window.
    static QString windowSocketName(const QString& folder);

private:
    QLockFile file_;
};

} // namespace lattiscope
