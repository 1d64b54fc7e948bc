#pragma once

#include <QString>

namespace lattiscope {

class Core;

enum class ListingFormat { Text, Json };

// Every node kind of every package the core has, with its description and its data pins'
// (as a node of it is built with default properties): the node reference.
QString listNodes(Core& core, ListingFormat format);

} // namespace lattiscope
