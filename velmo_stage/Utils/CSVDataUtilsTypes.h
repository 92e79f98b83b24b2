/*
 * Declares value kinds, operation kinds and abstract interfaces for data objects that can be
 * serialised, given an id and tied to a handler for their changes. An IDBObj carries an
 * IDataHandler, whose calls name the object by class name and id, so the handler needs no pointer
 * to it.
 */
#pragma once
// The data-change contracts and enumerations that game modules implement for
// their data objects. Nothing in the framework calls them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velmo_lite/Sys/Type.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Utils {

enum class DataType : std::int32_t {
    NullType = 0,
    ByteType = 1,
    IntType = 2,
    LongType = 3,
    FloatType = 4,
    DoubleType = 5,
    BoolType = 6,
    StringType = 7,
    ArrayType = 8,
    MapType = 9,
    ObjType = 10,
    // One past the last kind: the eleven kinds use 0 to 10, so v names a kind when 0 <= v <
    // MaxValue.
    MaxValue = 11,
};

enum class DataOperationType : std::int32_t {
    Unknow = 0,
    Create = 1,
    Modify = 2,
    Remove = 3,
};

// One column-to-field binding, offered to game modules.
struct VELMO_STAGE_API HotDataFieldDesc {
    std::string Name;
    // A plain pointer, null until set; the struct does not delete it.
    const Sys::Type* Type = nullptr;
    std::int32_t DataIndex = 0;
    std::int32_t FieldIndex = 0;
};

class VELMO_STAGE_API IDataHandler {
public:
    virtual ~IDataHandler() = default;
    virtual void Create(const std::string& className, const std::string& id) = 0;
    virtual void Remove(const std::string& className, const std::string& id) = 0;
    // The static type of value picks the overload. Text has to be passed as a std::string: a
    // string literal would choose the bool overload, because pointer to bool is a built-in
    // conversion and ranks above the one to std::string.
    virtual void Modify(const std::string& className, const std::string& id, const std::string& propName,
                        std::int32_t value) = 0;
    virtual void Modify(const std::string& className, const std::string& id, const std::string& propName,
                        std::int64_t value) = 0;
    virtual void Modify(const std::string& className, const std::string& id, const std::string& propName,
                        float value) = 0;
    virtual void Modify(const std::string& className, const std::string& id, const std::string& propName,
                        double value) = 0;
    virtual void Modify(const std::string& className, const std::string& id, const std::string& propName,
                        const std::string& value) = 0;
    virtual void Modify(const std::string& className, const std::string& id, const std::string& propName,
                        bool value) = 0;
    virtual void Modify(const std::string& className, const std::string& id, const std::string& propName,
                        std::uint8_t value) = 0;
};

// The two byte methods return different things. For an object of 10 bytes at position 4,
// WriteToBytes returns the length 10 and ReadFromBytes the position 14, which can serve directly
// as pos for the next object.
class VELMO_STAGE_API IDataObj {
public:
    virtual ~IDataObj() = default;
    virtual std::string GetTypeName() = 0;
    virtual std::int32_t GetVersion() = 0;
    // Appends the object to `data`; returns the bytes written.
    virtual std::int32_t WriteToBytes(std::vector<std::uint8_t>& data) = 0;
    // Reads the object from data at `pos`; returns the new position.
    virtual std::int32_t ReadFromBytes(const std::vector<std::uint8_t>& data, std::int32_t pos) = 0;
};

class VELMO_STAGE_API IDBObj {
public:
    virtual ~IDBObj() = default;
    virtual std::string Id() const = 0;
    virtual void Id(std::string value) = 0;
    // Returned as a shared_ptr, so a caller that keeps it also keeps the handler alive.
    virtual std::shared_ptr<IDataHandler> DataHandler() const = 0;
    virtual void DataHandler(std::shared_ptr<IDataHandler> value) = 0;
};

}  // namespace Tech::Velmo::Stage::Utils
