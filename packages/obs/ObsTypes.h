#pragma once

#include "core/schemas/Package.h"

namespace lattiscope {

// The structs and enums OBS nodes carry. Some are registered with the package (graphs can
// build them); the others only type request outputs.
struct ObsTypes {
    EnumPtr boundsType, alignment, monitorType;
    StructPtr transform, eventScenes, audioTracks, inputVolumeMeter;
    StructPtr sceneItem, filter, transition, propertyItem, requestScenes, inputInfo;

    static ObsTypes declare(Package& package);
};

// OBS's alignment bits (left 1, right 2, top 4, bottom 8) and the variants naming them.
QString alignmentName(int64_t code);
int64_t alignmentCode(const QString& name);
// OBS's monitoring type strings; an unknown string reads as "None".
QString monitorTypeName(const QString& obs);
QString monitorTypeObs(const QString& name);

} // namespace lattiscope
