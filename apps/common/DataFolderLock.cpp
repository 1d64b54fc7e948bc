/*
 * Takes an exclusive lock file named program.lock inside the data folder, failing with an error
 * that names the current holder. It also derives a local socket name for each folder from a hash
 * of the folder's canonical path.
 */
#include "apps/common/DataFolderLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace lattiscope {

namespace {

QString lockPath(const QString& folder) {
    return QDir(folder).filePath("program.lock");
}

// Who holds the lock, in the words of the refusal.
QString describeHolder(const QLockFile& file) {
    qint64 pid = 0;
    QString host, program;
    // With no readable lock info, or with an empty program name, the holder is described only as
    // "another program".
    if (!file.getLockInfo(&pid, &host, &program)) return "another program";
    return (program.isEmpty() ? QString("another program") : program) + " (process " +
           QString::number(pid) + ")";
}

} // namespace

DataFolderBusy::DataFolderBusy(QString folder, const QString& holder)
    : Error("The data folder " + folder + " is in use by " + holder +
            ". Only one program may use a data folder at a time: end that one, or give this "
            "one a folder of its own with --data-dir."),
      folder_(std::move(folder)) {}

DataFolderLock::DataFolderLock(const QString& folder) : file_(lockPath(folder)) {
    file_.setStaleLockTime(0); // held for as long as the program runs; stale once it has ended
    // tryLock(0) gives up at once instead of waiting for the holder to let go.
    if (!file_.tryLock(0)) throw DataFolderBusy(folder, describeHolder(file_));
}

QString DataFolderLock::windowSocketName(const QString& folder) {
    // The canonical path gives two spellings of one folder the same socket name; only the first 32
    // hex digits of the SHA-256 are kept.
    QByteArray path = QFileInfo(folder).canonicalFilePath().toUtf8();
    return "lattiscope-" +
           QString::fromLatin1(
               QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(32));
}

} // namespace lattiscope
