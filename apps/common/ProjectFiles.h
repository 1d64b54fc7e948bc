#pragma once

#include <QString>

namespace lattiscope {

class Core;
class Project;

// Writes the project as "Save Project" does: the name taken from the file name, indented,
// through a temporary file renamed over the target. Returns an empty text or the error; a
// failure leaves the file and the project's name as they were.
QString saveProjectFile(Project& project, const QString& path);

// Reads, validates and loads a project file through the core; a failure leaves the current
// project as it was and returns the error.
QString loadProjectFile(Core& core, const QString& path);

} // namespace lattiscope
