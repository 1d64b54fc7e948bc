/*
 * Helpers that turn a type into chips and rebuild a type with one chip replaced. typeChips follows
 * containedType inward until it gets null. replaceChip recurses one level per depth step and then
 * re-wraps each enclosing container with its own kind, using containerKind and wrap on the way
 * out.
 */
#include "editor/panels/TypeReplace.h"

namespace lattiscope::editor {

namespace {

// Option and List wrap directly; Map falls through to mapOf with the inner type as value.
TypePtr wrap(ContainerKind kind, TypePtr inner) {
    switch (kind) {
    case ContainerKind::Option:
        return optionOf(std::move(inner));
    case ContainerKind::List:
        return listOf(std::move(inner));
    case ContainerKind::Map:
        break;
    }
    return mapOf(std::move(inner));
}

// replaceChip calls this only on types that have a contained type, so the default stands for Map.
ContainerKind containerKind(const TypePtr& type) {
    switch (type->kind()) {
    case TypeKind::Option:
        return ContainerKind::Option;
    case TypeKind::List:
        return ContainerKind::List;
    default:
        return ContainerKind::Map;
    }
}

} // namespace

TypePtr containedType(const TypePtr& type) {
    switch (type->kind()) {
    case TypeKind::Option:
        return static_cast<const OptionType&>(*type).inner();
    case TypeKind::List:
        return static_cast<const ListType&>(*type).item();
    case TypeKind::Map:
        return static_cast<const MapType&>(*type).value();
    default:
        return nullptr;
    }
}

// List<Option<Int>> yields [List<Option<Int>>, Option<Int>, Int]; a non-container type yields just
// itself.
std::vector<TypePtr> typeChips(const TypePtr& type) {
    std::vector<TypePtr> chips;
    for (TypePtr chip = type; chip; chip = containedType(chip))
        chips.push_back(chip);
    return chips;
}

QString chipLabel(const TypePtr& type) {
    switch (type->kind()) {
    case TypeKind::Option:
        return "Option";
    case TypeKind::List:
        return "List";
    case TypeKind::Map:
        return "Map";
    default:
        return type->toString();
    }
}

TypePtr replaceChip(const TypePtr& whole, size_t depth, const TypeChoice& choice) {
    if (depth == 0) {
        // A finished type replaces the chip outright.
        if (const auto* type = std::get_if<TypePtr>(&choice)) return *type;
        TypePtr inner = containedType(whole);
        // A container choice on a container chip re-wraps its inner type: Option<Int> with List
        // gives List<Int>. On a plain type it wraps the type itself: Int with Option gives
        // Option<Int>.
        return wrap(std::get<ContainerKind>(choice), inner ? inner : whole);
    }
    TypePtr inner = containedType(whole);
    // A depth deeper than the chips reaches a type with no inner type and returns it unchanged.
    if (!inner) return whole;
    // replaceChip(List<Option<Int>>, 1, String) replaces Option<Int> with String and re-wraps it
    // as a List, giving List<String>.
    return wrap(containerKind(whole), replaceChip(inner, depth - 1, choice));
}

} // namespace lattiscope::editor
