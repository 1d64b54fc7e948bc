/*
 * Provides the "FS" package, whose two async nodes list either the file names or the folder names
 * inside one folder. Both nodes share a single ListFolderFn, which by default asks the host over
 * the bridge and returns its JSON listing. namesOf then checks the shape of every entry and keeps
 * only the names of the requested kind, in the order the listing gave them.
 */
#include "packages/fs/fs.h"

#include "bridge/BridgeNames.h"
#include "core/schemas/SchemaHelpers.h"
#include "core/services/HostBridge.h"

#include <boost/json/string.hpp>

namespace lattiscope {

namespace {

// The names of the entries of one kind ("File" or "Dir"), in the listing's order. Anything
// else in the answer is refused rather than guessed at.
ListRef namesOf(const boost::json::value& listing, const char* kind) {
    // Example: the listing [{"Dir":"a"},{"File":"b.txt"}] read with the kind "File" gives
    // ["b.txt"].
    const auto* entries = listing.if_array();
    if (!entries) throw Error("The folder listing is not a list");
    auto names = ListValue::create();
    for (const auto& entry : *entries) {
        const auto* record = entry.if_object();
        // Every entry must be an object with exactly one key whose value is a string. Entries of
        // the other kind are checked too before they are skipped, so a single malformed entry
        // fails both nodes.
        if (!record || record->size() != 1 || !record->begin()->value().is_string())
            throw Error("The folder listing holds an entry that is not a named file or folder");
        if (record->begin()->key() != kind) continue;
        const auto& name = record->begin()->value().get_string();
        names->push(QString::fromUtf8(name.data(), qsizetype(name.size())));
    }
    return names;
}

// Both nodes have the same "path" input and differ only in their output pin and the kind they
// keep. The run fails whenever either the listing or the shape check throws.
NodeSchema listingNode(const char* name, const char* kind, PinSpec output, ListFolderFn list) {
    return asyncExecNode(name, {{"path", stringType(), "Folder Path", "The folder to look in"}},
                         {std::move(output)},
                         [list = std::move(list), kind](Values in) -> Task<Values> {
                             auto listing = co_await list(in[0].toStringValue());
                             co_return Values{namesOf(listing, kind)};
                         });
}

} // namespace

ListFolderFn listThroughHost(HostBridge* host) {
    return [host](QString path) -> Task<boost::json::value> {
        // The host is checked when a listing is asked for, not when the function is made. The
        // package can therefore be created without a host, and only its runs fail.
        if (!host) throw Error("Folders cannot be listed here: there is no host");
        // The path is sent to the host as a JSON string built from its UTF-8 bytes.
        QByteArray utf8 = path.toUtf8();
        co_return co_await host->query(bridge::kListFolder,
                                       boost::json::string(utf8.constData(), size_t(utf8.size())));
    };
}

std::unique_ptr<Package> createFsPackage(const PackageEnvironment& environment) {
    // One listing function is made here and copied into both nodes.
    const ListFolderFn list = listThroughHost(environment.host);
    auto p = std::make_unique<Package>("FS");
    p->createSchema(described(
        listingNode("List Files", "File",
                    {"files", listOf(stringType()), "Files", "The names of the files in it"}, list),
        "Gives the names of the files in a folder on this computer. Fails the run when the "
        "folder cannot be read."));
    p->createSchema(described(
        listingNode("List Folders", "Dir",
                    {"folders", listOf(stringType()), "Folders", "The names of the folders in it"},
                    list),
        "Gives the names of the folders in a folder on this computer. Fails the run when the "
        "folder cannot be read."));
    return p;
}

} // namespace lattiscope
