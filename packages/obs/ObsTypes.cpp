/*
 * Declares the structs and enums that OBS pins use, and maps between the names users see and what
 * OBS sends. Alignments go through kAlignments as OBS bit codes, and monitoring types go through
 * kMonitorTypes as OBS's strings. Every lookup that finds nothing falls back to the first row
 * ("Center", "None") or to code 0. `declare` creates the enums and the buildable structs through
 * the package; `unregistered` makes the struct types that only type request outputs. The transform
 * struct is built after both enums because its fields refer to them, and the scene item struct is
 * built after the transform for the same reason.
 */
#include "packages/obs/ObsTypes.h"

#include "core/values/JsonValueType.h"

#include <array>

namespace lattiscope {

namespace {

// A variant name and OBS's bit code for it: "Top Left" is top 4 plus left 1, which gives 5. Codes
// that combine left and right, such as 3, have no row.
struct Alignment {
    const char* name;
    int64_t code;
};
constexpr std::array<Alignment, 9> kAlignments{{
    {"Center", 0},
    {"Center Left", 1},
    {"Center Right", 2},
    {"Top Center", 4},
    {"Top Left", 5},
    {"Top Right", 6},
    {"Bottom Center", 8},
    {"Bottom Left", 9},
    {"Bottom Right", 10},
}};

// A variant name paired with the string OBS uses for that monitoring type.
struct MonitorType {
    const char* name;
    const char* obs;
};
constexpr std::array<MonitorType, 3> kMonitorTypes{{
    {"None", "OBS_MONITORING_TYPE_NONE"},
    {"Monitor Only", "OBS_MONITORING_TYPE_MONITOR_ONLY"},
    {"Monitor and Output", "OBS_MONITORING_TYPE_MONITOR_AND_OUTPUT"},
}};

// Makes the Struct directly, tagged with the package as its source, instead of through
// createStruct. It types pins but is not offered to graphs to build.
StructPtr unregistered(const Package& package, QString name, std::vector<StructField> fields) {
    return std::make_shared<Struct>(std::move(name), TypeSource::fromPackage(package.name()),
                                    std::move(fields));
}

} // namespace

// A code with no row, e.g. 3 or 12, reads as "Center".
QString alignmentName(int64_t code) {
    for (const auto& a : kAlignments)
        if (a.code == code) return a.name;
    return kAlignments.front().name;
}

// An unknown name gives 0, which is Center's code, so it agrees with alignmentName's fallback.
int64_t alignmentCode(const QString& name) {
    for (const auto& a : kAlignments)
        if (name == a.name) return a.code;
    return 0;
}

// An unknown OBS string reads as "None".
QString monitorTypeName(const QString& obs) {
    for (const auto& m : kMonitorTypes)
        if (obs == m.obs) return m.name;
    return kMonitorTypes.front().name;
}

// An unknown variant sends OBS_MONITORING_TYPE_NONE.
QString monitorTypeObs(const QString& name) {
    for (const auto& m : kMonitorTypes)
        if (name == m.name) return m.obs;
    return kMonitorTypes.front().obs;
}

ObsTypes ObsTypes::declare(Package& package) {
    ObsTypes t;
    // The variants are OBS's own strings, so ObsValues sends and reads them by variant name with
    // no mapping.
    t.boundsType = package.createEnum("Bounds Type", [](EnumBuilder& e) {
        for (const char* v : {"OBS_BOUNDS_MAX_ONLY", "OBS_BOUNDS_NONE", "OBS_BOUNDS_SCALE_INNER",
                              "OBS_BOUNDS_SCALE_OUTER", "OBS_BOUNDS_SCALE_TO_HEIGHT",
                              "OBS_BOUNDS_SCALE_TO_WIDTH", "OBS_BOUNDS_STRETCH"})
            e.variant(v);
    });
    // These names must match kAlignments' names exactly; otherwise alignmentCode sends 0 for them.
    // The order here differs from the table.
    t.alignment = package.createEnum("Alignment", [](EnumBuilder& e) {
        for (const char* v : {"Center", "Bottom Center", "Bottom Left", "Bottom Right",
                              "Center Left", "Center Right", "Top Center", "Top Left", "Top Right"})
            e.variant(v);
    });
    // Both alignment fields share this one enum type.
    auto alignment = enumOf(t.alignment);
    // Captures `t` by reference to read t.boundsType, so this must come after the Bounds Type
    // enum.
    t.transform = package.createStruct("Scene Item Transform", [&](StructBuilder& s) {
        s.field("alignment", "Alignment", alignment)
            .field("boundsAlignment", "Bounds Alignment", alignment)
            .field("boundsHeight", "Bounds Height", floatType())
            .field("boundsType", "Bounds Type", enumOf(t.boundsType));
        // The remaining transform fields are all floats, declared from id and label pairs.
        for (auto [id, name] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"boundsWidth", "Bounds Width"},
                 {"cropBottom", "Crop Bottom"},
                 {"cropLeft", "Crop Left"},
                 {"cropRight", "Crop Right"},
                 {"cropTop", "Crop Top"},
                 {"positionX", "Position X"},
                 {"positionY", "Position Y"},
                 {"rotation", "Rotation"},
                 {"scaleX", "Scale X"},
                 {"scaleY", "Scale Y"},
                 {"sourceWidth", "Source Width"},
                 {"sourceHeight", "Source Height"},
                 {"width", "Width"},
                 {"height", "Height"}})
            s.field(id, name, floatType());
    });
    // The scene entries of scene events; a separate, unregistered "Scenes" struct with different
    // labels types request outputs.
    t.eventScenes = package.createStruct("Scenes", [](StructBuilder& s) {
        s.field("sceneName", "Scene name", stringType())
            .field("sceneIndex", "Scene Index", intType());
    });
    // Six Bool fields whose ids and labels are "1" to "6", one per audio track.
    t.audioTracks = package.createStruct("Audio Tracks", [](StructBuilder& s) {
        for (int track = 1; track <= 6; ++track)
            s.field(QString::number(track), QString::number(track), boolType());
    });
    // Built from kMonitorTypes' names, so every name monitorTypeName returns is a variant of this
    // enum.
    t.monitorType = package.createEnum("Monitor Type", [](EnumBuilder& e) {
        for (const auto& m : kMonitorTypes)
            e.variant(m.name);
    });
    // inputLevelsMul is a list of float lists.
    t.inputVolumeMeter = package.createStruct("Input Volume Meter", [](StructBuilder& s) {
        s.field("inputName", "Input Name", stringType())
            .field("inputLevelsMul", "Input Levels (mul)", listOf(listOf(floatType())));
    });

    // The Transform field uses t.transform, so this struct must follow its creation.
    t.sceneItem = unregistered(package, "Scene Item",
                               {{"sceneItemId", "ID", intType()},
                                {"inputKind", "Input Kind", optionOf(stringType())},
                                {"isGroup", "Is Group", boolType()},
                                {"sceneItemBlendMode", "Blend Mode", stringType()},
                                {"sceneItemEnabled", "Enabled", boolType()},
                                {"sceneItemIndex", "Index", intType()},
                                {"sceneItemLocked", "Locked", boolType()},
                                {"sceneItemTransform", "Transform", structOf(t.transform)},
                                {"sourceName", "Source Name", stringType()},
                                {"sourceType", "Source Type", stringType()}});
    t.filter = unregistered(package, "Filter",
                            {{"filterEnabled", "Enabled", boolType()},
                             {"filterIndex", "Index", intType()},
                             {"filterKind", "Kind", stringType()},
                             {"filterName", "Name", stringType()},
                             {"filterSettings", "Settings", json::jsonType()}});
    t.transition = unregistered(package, "Transition",
                                {{"transitionConfigurable", "Configurable", boolType()},
                                 {"transitionFixed", "Fixed", boolType()},
                                 {"transitionKind", "Kind", stringType()},
                                 {"transitionName", "Name", stringType()}});
    t.propertyItem = unregistered(package, "Property Item",
                                  {{"itemEnabled", "Enabled", boolType()},
                                   {"itemName", "Name", stringType()},
                                   {"itemValue", "Value", stringType()}});
    t.requestScenes =
        unregistered(package, "Scenes",
                     {{"sceneName", "Name", stringType()}, {"sceneIndex", "Index", intType()}});
    t.inputInfo = unregistered(package, "Input Info",
                               {{"inputName", "Input name", stringType()},
                                {"inputKind", "Input Kind", stringType()},
                                {"unversionedInputKind", "Unversioned Input Kind", stringType()}});
    // The returned types are copied into ObsPackage::types_, which ObsValues reads by reference.
    return t;
}

} // namespace lattiscope
