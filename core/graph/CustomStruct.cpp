/*
 * Backs a user-defined struct type: the Struct base is built with no fields and a custom type
 * source carrying this id, and the fields are kept here. Each edit has the project journal its
 * data first, then changes the struct and reports its CustomStruct DataTopic through touch so
 * dependent nodes rebuild.
 */
#include "core/graph/CustomStruct.h"

#include "core/graph/Project.h"

#include <algorithm>

namespace lattiscope {

CustomStruct::CustomStruct(int64_t id, QString name, Project& project)
    : Struct(std::move(name), TypeSource::custom(id), std::vector<StructField>{}), id_(id),
      project_(project) {
    // Every struct starts with one field; from a fresh counter its id is "0".
    addField();
}

void CustomStruct::touch() {
    project_.touch({DataTopic::Kind::CustomStruct, id_});
}

void CustomStruct::rename(QString name) {
    project_.journalData();
    setName(std::move(name));
    touch();
}

int64_t CustomStruct::addField() {
    project_.journalData();
    // The counter advances even when fields are later removed, so ids are not reused: after fields
    // "0" and "1", removing "1" and adding again gives "2".
    int64_t n = fieldIdCounter_++;
    fields_.push_back({QString::number(n), "Field " + QString::number(n), stringType()});
    touch();
    return n;
}

void CustomStruct::removeField(const QString& id) {
    project_.journalData();
    if (std::erase_if(fields_, [&](const StructField& f) { return f.id == id; })) touch();
}

void CustomStruct::editFieldName(const QString& id, QString name) {
    project_.journalData();
    for (auto& f : fields_)
        if (f.id == id) {
            f.name = std::move(name);
            touch();
        }
}

void CustomStruct::editFieldType(const QString& id, TypePtr type) {
    project_.journalData();
    for (auto& f : fields_)
        if (f.id == id) {
            f.type = std::move(type);
            touch();
        }
}

void CustomStruct::restore(std::vector<StructField> fields, int64_t fieldIdCounter) {
    project_.journalData();
    fields_ = std::move(fields);
    fieldIdCounter_ = fieldIdCounter;
    touch();
}

} // namespace lattiscope
