#pragma once

#include "core/values/Option.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace lattiscope {

class Value;
class ListValue;
class MapValue;
struct RecordField;

// Lists and maps are shared handles: every holder sees changes made through any other.
using ListRef = std::shared_ptr<ListValue>;
using MapRef = std::shared_ptr<MapValue>;

// A struct value, or the data of an enum variant: field id → value in field order.
// A plain value: copying it copies the fields.
class Record {
public:
    Record() = default;
    Record(std::initializer_list<RecordField> fields);
    // Defined where RecordField is complete (some compilers need that for the vector).
    Record(const Record&);
    Record(Record&&) noexcept;
    Record& operator=(const Record&);
    Record& operator=(Record&&) noexcept;
    ~Record();

    const Value* find(const QString& id) const;
    Value* find(const QString& id);
    // Replaces the field of that id, or appends it.
    void set(const QString& id, Value value);
    const std::vector<RecordField>& fields() const { return fields_; }
    bool operator==(const Record& other) const;

private:
    std::vector<RecordField> fields_;
};

// An enum value: the variant's name and, for variants that carry data, its data record.
struct EnumValue {
    QString variant;
    std::optional<Record> data;
    bool operator==(const EnumValue& other) const;
};

// An Option held inside a Value; boxed because a Value cannot contain itself directly.
// Options are never changed in use, so the box is shared freely.
struct OptionBox {
    std::shared_ptr<const Value> inner;
    bool operator==(const OptionBox& other) const;
};

enum class ValueKind { Absent, Int, Float, String, Bool, List, Map, Option, Struct, Enum };

// A runtime value of any type. The engine never checks a value against its type; the
// accessors convert between Int and Float and fail with a clear message otherwise.
class Value {
public:
    Value() = default;
    Value(int64_t v) : data_(v) {}
    Value(int v) : data_(int64_t(v)) {}
    // qint64 is long long where int64_t is long; both are Ints.
    template <typename T>
    requires(std::is_same_v<T, long long> && !std::is_same_v<long long, int64_t>) Value(T v)
        : data_(int64_t(v)) {}
    Value(double v) : data_(v) {}
    Value(bool v) : data_(v) {}
    Value(QString v) : data_(std::move(v)) {}
    explicit Value(const char* v) : data_(QString::fromUtf8(v)) {}
    Value(ListRef v) : data_(std::move(v)) {}
    Value(MapRef v) : data_(std::move(v)) {}
    Value(Record v) : data_(std::move(v)) {}
    Value(EnumValue v) : data_(std::move(v)) {}
    Value(const Option<Value>& v);

    ValueKind kind() const { return ValueKind(data_.index()); }
    bool isAbsent() const { return kind() == ValueKind::Absent; }
    bool isNumber() const { return kind() == ValueKind::Int || kind() == ValueKind::Float; }

    int64_t toInt() const;
    double toFloat() const;
    const QString& toStringValue() const;
    bool toBool() const;
    const ListRef& toList() const;
    const MapRef& toMap() const;
    Option<Value> toOption() const;
    const Record& toRecord() const;
    Record& toRecord();
    // The record this value holds, or nullptr: the one checked look at event data.
    const Record* ifRecord() const { return std::get_if<Record>(&data_); }
    const EnumValue& toEnum() const;

    // JavaScript's ===: by value for plain values, by handle for lists and maps.
    bool identical(const Value& other) const { return data_ == other.data_; }
    bool operator==(const Value& other) const { return identical(other); }

    static QString kindName(ValueKind kind);

private:
    [[noreturn]] void wrongKind(ValueKind wanted) const;

    std::variant<std::monostate, int64_t, double, QString, bool, ListRef, MapRef, OptionBox, Record,
                 EnumValue>
        data_;
};

struct RecordField {
    QString id;
    Value value;
    bool operator==(const RecordField& other) const = default;
};

template <> struct OptionTraits<Value> {
    static bool isAbsent(const Value& v) { return v.isAbsent(); }
    static bool isEmptyOption(const Value& v) {
        return v.kind() == ValueKind::Option && v.toOption().isNone();
    }
};

// Told when a list or map changes in place (a variable holding it reports the change).
class ContainerWatcher {
public:
    virtual void containerChanged() = 0;

protected:
    ~ContainerWatcher() = default;
};

// The watchers of one list or map.
class ContainerWatchers {
public:
    void add(ContainerWatcher* watcher) { watchers_.push_back(watcher); }
    void remove(ContainerWatcher* watcher);
    // A watcher may add or remove watchers while it is told.
    void notify() const;

private:
    std::vector<ContainerWatcher*> watchers_;
};

// A list shared by reference. Every change bumps `revision` and tells its watchers.
class ListValue {
public:
    ListValue() = default;
    explicit ListValue(std::vector<Value> items) : items_(std::move(items)) {}
    static ListRef create(std::vector<Value> items = {}) {
        return std::make_shared<ListValue>(std::move(items));
    }

    const std::vector<Value>& items() const { return items_; }
    size_t size() const { return items_.size(); }
    const Value& at(size_t index) const { return items_.at(index); }
    void push(Value v);
    void insert(size_t index, Value v);
    void set(size_t index, Value v);
    Value removeAt(size_t index);
    void clear();
    uint64_t revision() const { return revision_; }
    ContainerWatchers& watchers() { return watchers_; }

private:
    void changed();

    std::vector<Value> items_;
    uint64_t revision_ = 0;
    ContainerWatchers watchers_;
};

// A map from text keys to values that keeps insertion order, shared by reference. Every change
// bumps `revision` and tells its watchers.
class MapValue {
public:
    static MapRef create() { return std::make_shared<MapValue>(); }

    const std::vector<RecordField>& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }
    const Value* find(const QString& key) const;
    // Replaces the value in place (keeping the key's position) or appends the key.
    void set(const QString& key, Value v);
    bool remove(const QString& key);
    void clear();
    uint64_t revision() const { return revision_; }
    ContainerWatchers& watchers() { return watchers_; }

private:
    void changed();

    std::vector<RecordField> entries_;
    QHash<QString, size_t> index_;
    uint64_t revision_ = 0;
    ContainerWatchers watchers_;
};

} // namespace lattiscope
