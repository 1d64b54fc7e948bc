#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace lattiscope {

// An example project the program ships: the title its project carries and its file.
struct Example {
    QString title;
    QString file;
};

// The examples of the first folder in `folders` that holds any: each subfolder with a
// "project.json", in folder-name order, titled by the project's name (the folder's name
// when the file does not say).
std::vector<Example> findExamples(const QStringList& folders);
// Where the shipped examples are: beside the installed program, then the source tree of a
// developer's build.
QStringList exampleFolders();

} // namespace lattiscope
