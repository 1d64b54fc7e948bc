#pragma once

#include "core/graph/Pin.h"

namespace lattiscope {

class Node;
class ObsPackage;

// The names a request node's String input suggests while its value is edited (scenes,
// inputs, filters …), read from the node's instance; none for inputs that suggest nothing.
// The list is empty when the instance is not connected or the request fails.
SuggestionsFn obsSuggestions(ObsPackage& obs, Node& node, const QString& nodeName,
                             const QString& input);

} // namespace lattiscope
