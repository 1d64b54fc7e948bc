/*
 * Implements the runtime values: Value is a variant over scalars, list and map handles, a boxed
 * option, a struct Record and an EnumValue, with typed accessors that convert between int and
 * float and otherwise throw Error naming both kinds. Record keeps fields in insertion order and
 * replaces in place on set. ListValue and MapValue are mutable containers whose every mutation
 * bumps a revision counter and notifies the watchers registered with them. MapValue keeps entries
 * in insertion order plus a hash index from key to position, which remove renumbers.
 */
#include "core/values/Value.h"

namespace lattiscope {

// Goes through set, so a repeated id keeps its first position and takes the last value.
Record::Record(std::initializer_list<RecordField> fields) {
    for (const auto& f : fields)
        set(f.id, f.value);
}

Record::Record(const Record&) = default;
Record::Record(Record&&) noexcept = default;
Record& Record::operator=(const Record&) = default;
Record& Record::operator=(Record&&) noexcept = default;
Record::~Record() = default;

const Value* Record::find(const QString& id) const {
    for (const auto& f : fields_)
        if (f.id == id) return &f.value;
    return nullptr;
}

Value* Record::find(const QString& id) {
    for (auto& f : fields_)
        if (f.id == id) return &f.value;
    return nullptr;
}

void Record::set(const QString& id, Value value) {
    if (Value* existing = find(id))
        *existing = std::move(value);
    else
        fields_.push_back({id, std::move(value)});
}

// Order matters: records holding the same fields in a different order are not equal.
bool Record::operator==(const Record& other) const {
    return fields_ == other.fields_;
}

bool EnumValue::operator==(const EnumValue& other) const {
    return variant == other.variant && data == other.data;
}

bool OptionBox::operator==(const OptionBox& other) const {
    // A null inner is None, so two Nones are equal and None never equals a Some.
    if (!inner || !other.inner) return !inner && !other.inner;
    return *inner == *other.inner;
}

// The held value is copied into a new shared const Value.
Value::Value(const Option<Value>& v)
    : data_(OptionBox{v.isSome() ? std::make_shared<const Value>(v.unwrap()) : nullptr}) {}

QString Value::kindName(ValueKind kind) {
    switch (kind) {
    case ValueKind::Absent:
        return "nothing";
    case ValueKind::Int:
        return "Int";
    case ValueKind::Float:
        return "Float";
    case ValueKind::String:
        return "String";
    case ValueKind::Bool:
        return "Bool";
    case ValueKind::List:
        return "List";
    case ValueKind::Map:
        return "Map";
    case ValueKind::Option:
        return "Option";
    case ValueKind::Struct:
        return "Struct";
    case ValueKind::Enum:
        return "Enum";
    }
    return "nothing";
}

// Always throws, which is why the accessors below have no return after calling it; toBool on an
// Int reports "Expected a value of kind Bool, got Int".
void Value::wrongKind(ValueKind wanted) const {
    throw Error(QStringLiteral("Expected a value of kind %1, got %2")
                    .arg(kindName(wanted), kindName(kind())));
}

int64_t Value::toInt() const {
    if (auto* i = std::get_if<int64_t>(&data_)) return *i;
    // The conversion truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
    if (auto* d = std::get_if<double>(&data_)) return int64_t(*d);
    wrongKind(ValueKind::Int);
}

double Value::toFloat() const {
    if (auto* d = std::get_if<double>(&data_)) return *d;
    if (auto* i = std::get_if<int64_t>(&data_)) return double(*i);
    wrongKind(ValueKind::Float);
}

const QString& Value::toStringValue() const {
    if (auto* s = std::get_if<QString>(&data_)) return *s;
    wrongKind(ValueKind::String);
}

bool Value::toBool() const {
    if (auto* b = std::get_if<bool>(&data_)) return *b;
    wrongKind(ValueKind::Bool);
}

const ListRef& Value::toList() const {
    if (auto* l = std::get_if<ListRef>(&data_)) return *l;
    wrongKind(ValueKind::List);
}

const MapRef& Value::toMap() const {
    if (auto* m = std::get_if<MapRef>(&data_)) return *m;
    wrongKind(ValueKind::Map);
}

Option<Value> Value::toOption() const {
    if (auto* o = std::get_if<OptionBox>(&data_))
        return o->inner ? Option<Value>::some(*o->inner) : Option<Value>(None);
    wrongKind(ValueKind::Option);
}

const Record& Value::toRecord() const {
    if (auto* r = std::get_if<Record>(&data_)) return *r;
    wrongKind(ValueKind::Struct);
}

Record& Value::toRecord() {
    if (auto* r = std::get_if<Record>(&data_)) return *r;
    wrongKind(ValueKind::Struct);
}

const EnumValue& Value::toEnum() const {
    if (auto* e = std::get_if<EnumValue>(&data_)) return *e;
    wrongKind(ValueKind::Enum);
}

void ListValue::push(Value v) {
    items_.push_back(std::move(v));
    changed();
}

// An index past the end is clamped, so the value is appended.
void ListValue::insert(size_t index, Value v) {
    items_.insert(items_.begin() + std::min(index, items_.size()), std::move(v));
    changed();
}

void ListValue::set(size_t index, Value v) {
    // at() throws std::out_of_range on a bad index before anything changes, so no notification is
    // sent.
    items_.at(index) = std::move(v);
    changed();
}

Value ListValue::removeAt(size_t index) {
    // The value is moved out before erase shifts the later items down.
    Value removed = std::move(items_.at(index));
    items_.erase(items_.begin() + index);
    changed();
    return removed;
}

void ListValue::clear() {
    items_.clear();
    changed();
}

void ContainerWatchers::remove(ContainerWatcher* watcher) {
    std::erase(watchers_, watcher);
}

void ContainerWatchers::notify() const {
    // Iterates over a copy so a watcher may remove itself during notification; a watcher removed
    // mid-loop is still called if it was in the copy.
    for (auto* w : std::vector<ContainerWatcher*>(watchers_))
        w->containerChanged();
}

void ListValue::changed() {
    ++revision_;
    watchers_.notify();
}

const Value* MapValue::find(const QString& key) const {
    auto it = index_.constFind(key);
    // The pointer is into entries_, so a later set that appends a key can invalidate it.
    return it == index_.constEnd() ? nullptr : &entries_[*it].value;
}

void MapValue::set(const QString& key, Value v) {
    auto it = index_.constFind(key);
    // An existing key keeps its position; only a new key is appended at the end.
    if (it != index_.constEnd()) {
        entries_[*it].value = std::move(v);
    } else {
        index_.insert(key, entries_.size());
        entries_.push_back({key, std::move(v)});
    }
    changed();
}

bool MapValue::remove(const QString& key) {
    auto it = index_.find(key);
    // A missing key returns false without bumping the revision or notifying.
    if (it == index_.end()) return false;
    size_t pos = *it;
    index_.erase(it);
    entries_.erase(entries_.begin() + pos);
    // Positions after the removed one shift down: with a, b, c at 0, 1, 2, removing b moves c's
    // index from 2 to 1.
    for (auto& i : index_)
        if (i > pos) --i;
    changed();
    return true;
}

void MapValue::clear() {
    entries_.clear();
    index_.clear();
    changed();
}

void MapValue::changed() {
    ++revision_;
    watchers_.notify();
}

} // namespace lattiscope
