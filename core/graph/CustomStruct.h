#pragma once

#include "core/values/TypeDefinitions.h"

namespace lattiscope {

class Project;

// A struct the user defines, usable wherever a struct type is. Field ids are decimal texts
// from a counter that only counts up.
class CustomStruct : public Struct {
public:
    CustomStruct(int64_t id, QString name, Project& project);

    int64_t id() const { return id_; }
    const std::vector<StructField>& fields() const override { return fields_; }
    int64_t fieldIdCounter() const { return fieldIdCounter_; }

    void rename(QString name);
    // Adds "Field <n>" of type String with id "<n>" and returns n.
    int64_t addField();
    void removeField(const QString& id);
    void editFieldName(const QString& id, QString name);
    void editFieldType(const QString& id, TypePtr type);

    // Loading: replaces fields and counter as stored.
    void restore(std::vector<StructField> fields, int64_t fieldIdCounter);
    // Drops the fields without telling anyone: the project is going away.
    void clearFieldsForDisposal() { fields_.clear(); }

private:
    void touch();

    int64_t id_;
    Project& project_;
    int64_t fieldIdCounter_ = 0;
};

using CustomStructPtr = std::shared_ptr<CustomStruct>;

} // namespace lattiscope
