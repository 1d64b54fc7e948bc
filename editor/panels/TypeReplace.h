#pragma once

#include "core/values/Type.h"

#include <variant>
#include <vector>

namespace lattiscope::editor {

enum class ContainerKind { Option, List, Map };

// What a type chooser entry puts in place of a chip: a finished type, or a container
// around what the chip holds.
using TypeChoice = std::variant<TypePtr, ContainerKind>;

// The type inside an Option, List or Map; null for any other type.
TypePtr containedType(const TypePtr& type);

// The chips a type shows, from the outside in: the whole type, then each container's
// inner type.
std::vector<TypePtr> typeChips(const TypePtr& type);

// A chip's label: the container's name, or the type's display name.
QString chipLabel(const TypePtr& type);

// `whole` with its chip at `depth` (0 is the whole type) replaced by the choice. A container
// choice wraps the chip's inner type for a container chip, the chip's own type otherwise.
// A depth beyond the chips leaves the type as it is.
TypePtr replaceChip(const TypePtr& whole, size_t depth, const TypeChoice& choice);

} // namespace lattiscope::editor
