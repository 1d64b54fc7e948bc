/*
 * Asks the update service for a newer release and hands one back only after it is downloaded and
 * verified. versionNumbers splits a dotted version into numbers, and isNewerVersion pads and
 * compares them. findUpdate fetches the release description first and the file second, then checks
 * the file's signature and the version that signature names. Every refusal goes through refuse,
 * which logs one warning and yields nothing.
 */
#include "apps/desktop/UpdateCheck.h"

#include "apps/desktop/ReleaseSignature.h"
#include "core/services/Log.h"
#include "core/values/Error.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace lattiscope {

namespace {

std::optional<QList<int>> versionNumbers(const QString& version) {
    QList<int> numbers;
    for (const QString& part : version.split('.')) {
        bool whole = false;
        int number = part.toInt(&whole);
        // Any part that is not a whole non-negative number makes the version unreadable. That
        // includes the empty part in "1..2" or from a trailing dot.
        if (!whole || number < 0) return std::nullopt;
        numbers << number;
    }
    return numbers;
}

std::optional<OfferedRelease> refuse(const QString& why) {
    qCWarning(lcModel).noquote() << "No update:" << why;
    return std::nullopt;
}

} // namespace

std::optional<bool> isNewerVersion(const QString& a, const QString& b) {
    auto left = versionNumbers(a), right = versionNumbers(b);
    if (!left || !right) return std::nullopt;
    // Missing trailing parts count as zero, so "1.2" and "1.2.0" compare equal and neither is
    // newer.
    while (left->size() < right->size())
        *left << 0;
    while (right->size() < left->size())
        *right << 0;
    // QList compares element by element, so 10 orders after 9 where a text comparison would put
    // "1.10.0" before "1.9.2".
    return *left > *right;
}

Task<std::optional<OfferedRelease>> findUpdate(FetchFn fetch, UpdateSource source) {
    if (source.serviceUrl.isEmpty() || source.publicKey.isEmpty() || !fetch) co_return std::nullopt;
    FetchRequest ask;
    ask.url = source.serviceUrl + "/update/lattiscope/lattiscope/" + source.target + "-" +
              source.arch + "/" + source.currentVersion;
    FetchResponse answer;
    try {
        answer = co_await fetch(std::move(ask));
    } catch (const Error& e) {
        co_return refuse("the update service cannot be reached: " + e.message());
    }
    // Status 204 means there is nothing newer for this target, architecture and version; nothing
    // is logged.
    if (answer.status == 204) co_return std::nullopt; // up to date
    if (answer.status != 200)
        co_return refuse(QString("the update service answered %1").arg(answer.status));
    // A body that is not a JSON object yields an empty object, which the empty-field check below
    // then refuses.
    QJsonObject release = QJsonDocument::fromJson(answer.body).object();
    QString version = release["version"].toString();
    QString url = release["url"].toString();
    QByteArray signature = release["signature"].toString().toLatin1();
    if (version.isEmpty() || url.isEmpty() || signature.isEmpty())
        co_return refuse("the update service's answer is not a release");
    auto newer = isNewerVersion(version, source.currentVersion);
    if (!newer) co_return refuse("the offered version \"" + version + "\" is not a version");
    // A version equal to or older than the running one is ignored without a log line.
    if (!*newer) co_return std::nullopt;

    FetchRequest download;
    download.url = url;
    FetchResponse file;
    try {
        file = co_await fetch(std::move(download));
    } catch (const Error& e) {
        co_return refuse("the release could not be downloaded: " + e.message());
    }
    if (file.status != 200)
        co_return refuse(
            QString("the release could not be downloaded (status %1)").arg(file.status));
    if (auto problem = signatureProblem(source.publicKey, signature, file.body))
        co_return refuse("release " + version + " is refused: " + *problem);
    // The version in the answer is not signed; an older signed build must not pass as newer.
    if (auto vouched = signedVersion(signature); vouched != version)
        co_return refuse("release " + version + " is refused: its signature is for " +
                         (vouched ? "version " + *vouched : QString("no version")));
    co_return OfferedRelease{version, release["notes"].toString(), std::move(file.body)};
}

} // namespace lattiscope
