#pragma once

#include <QStringList>
#include <cstdint>

namespace lattiscope {

class Project;

// What names the custom struct in its type ("the variable Origin", "the field From of Line"
// …): a file written while any of these held a deleted struct could not be read back.
QStringList customStructUsers(const Project& project, int64_t id);

} // namespace lattiscope
