#pragma once

#include "core/engine/Task.h"
#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"

#include <QString>
#include <boost/json/value.hpp>
#include <functional>

namespace lattiscope {

class HostBridge;

// Lists one folder: its entries as the host gives them, [{"Dir": name} | {"File": name}, ...]
// in the system's order; a folder that cannot be listed raises an Error saying why.
using ListFolderFn = std::function<Task<boost::json::value>(QString path)>;

// The host's "fs.list" procedure as the listing; fails clearly when there is no host.
ListFolderFn listThroughHost(HostBridge* host);

// "FS": the names of the files or of the folders in a folder, listed by the environment's host.
std::unique_ptr<Package> createFsPackage(const PackageEnvironment& environment);

} // namespace lattiscope
