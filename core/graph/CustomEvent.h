#pragma once

#include "core/values/Type.h"

#include <QString>
#include <vector>

namespace lattiscope {

class Project;

struct CustomEventField {
    int64_t id;
    QString name;
    TypePtr type;
};

// An event the user defines; its fields become the pins of the nodes that emit and receive it.
class CustomEvent {
public:
    CustomEvent(int64_t id, QString name, Project& project);

    int64_t id() const { return id_; }
    const QString& name() const { return name_; }
    void rename(QString name);
    const std::vector<CustomEventField>& fields() const { return fields_; }
    int64_t fieldIdCounter() const { return fieldIdCounter_; }

    int64_t generateId() { return fieldIdCounter_++; }
    // Appends "Field <id>" of type String.
    CustomEventField& createField();
    void editFieldName(int64_t id, QString name);
    void editFieldType(int64_t id, TypePtr type);
    void deletePin(int64_t id);

    // Loading: replaces fields and counter as stored.
    void restore(std::vector<CustomEventField> fields, int64_t fieldIdCounter);

private:
    void touch();

    int64_t id_;
    QString name_;
    Project& project_;
    std::vector<CustomEventField> fields_;
    int64_t fieldIdCounter_ = 0;
};

} // namespace lattiscope
