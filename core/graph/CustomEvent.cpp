/*
 * Holds a user-defined event's name and its fields, each with an id drawn from a counter that only
 * counts up. Every edit first has the project journal its data, then changes the event and calls
 * touch, which reports this event's DataTopic so the nodes reading it are rebuilt.
 */
#include "core/graph/CustomEvent.h"

#include "core/graph/Project.h"

#include <algorithm>

namespace lattiscope {

CustomEvent::CustomEvent(int64_t id, QString name, Project& project)
    : id_(id), name_(std::move(name)), project_(project) {
    // A new event starts with one field; from a fresh counter it is "Field 0" with id 0.
    createField();
}

void CustomEvent::touch() {
    project_.touch({DataTopic::Kind::CustomEvent, id_});
}

void CustomEvent::rename(QString name) {
    project_.journalData();
    name_ = std::move(name);
    touch();
}

CustomEventField& CustomEvent::createField() {
    project_.journalData();
    int64_t id = generateId();
    fields_.push_back({id, "Field " + QString::number(id), stringType()});
    touch();
    return fields_.back();
}

void CustomEvent::editFieldName(int64_t id, QString name) {
    project_.journalData();
    for (auto& f : fields_)
        if (f.id == id) {
            f.name = std::move(name);
            touch();
        }
}

void CustomEvent::editFieldType(int64_t id, TypePtr type) {
    project_.journalData();
    for (auto& f : fields_)
        if (f.id == id) {
            f.type = std::move(type);
            touch();
        }
}

// touch runs only when some field with the id was actually removed.
void CustomEvent::deletePin(int64_t id) {
    project_.journalData();
    if (std::erase_if(fields_, [&](const CustomEventField& f) { return f.id == id; })) touch();
}

void CustomEvent::restore(std::vector<CustomEventField> fields, int64_t fieldIdCounter) {
    project_.journalData();
    fields_ = std::move(fields);
    fieldIdCounter_ = fieldIdCounter;
    touch();
}

} // namespace lattiscope
