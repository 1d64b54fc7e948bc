#pragma once

#include "core/engine/Task.h"
#include "core/services/Fetch.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace lattiscope {

// Where releases come from and what they are checked against.
struct UpdateSource {
    QString serviceUrl;     // the update service's base address
    QByteArray publicKey;   // Base64 of the signing key file; no key, no updates
    QString currentVersion; // "0.1.0"
    QString target = "linux";
    QString arch; // "x86_64" …
};

// A newer release whose file matched its signature.
struct OfferedRelease {
    QString version;
    QString notes;
    QByteArray file;
};

// Asks the update service for a release newer than the running one and downloads it. A
// release is offered only when its file matches its signature by the built-in key and the
// signature's trusted comment names the offered version; anything else is refused with one
// log line. Without a service address or a key the check is skipped.
Task<std::optional<OfferedRelease>> findUpdate(FetchFn fetch, UpdateSource source);

// Whether version `a` is newer than `b` ("1.10.0" > "1.9.2"); none when either is not a
// version of whole numbers.
std::optional<bool> isNewerVersion(const QString& a, const QString& b);

} // namespace lattiscope
