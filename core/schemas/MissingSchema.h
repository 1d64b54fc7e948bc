#pragma once

#include "core/file/ProjectDocument.h"
#include "core/schemas/NodeSchema.h"

#include <QStringList>
#include <boost/json/object.hpp>
#include <memory>
#include <optional>

namespace lattiscope {

class Node;
class Project;

// A node whose package or schema is not loaded here (a file from a newer version, a package
// that failed to load) is kept rather than dropped: it stands on a placeholder schema, shows
// with the pins its stored connections name, never runs, and is written back as it was stored.

// The placeholder for the schema `name` of `package`.
std::unique_ptr<NodeSchema> makeMissingSchema(const QString& package, const QString& name);

// Why a kept node neither runs nor gives data ("Package › Schema is not loaded here, so this
// node cannot run"); nothing for a node whose schema is loaded.
std::optional<QString> notLoadedHere(const NodeSchema& schema);

// What a kept node holds of its record: its stored defaults and properties, as stored.
PropertyValues keptParts(const StoredNode& stored);

// Puts a kept node's stored package, defaults and properties back into its record.
void writeKeptParts(const Node& node, boost::json::object& record);

// "Package › Schema" of every kind of kept node in the project, for telling the user once.
QStringList missingSchemas(const Project& project);

} // namespace lattiscope
