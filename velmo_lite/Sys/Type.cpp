#include "velmo_lite/Sys/Type.h"

#include "velmo_lite/Sys/RunContext.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace Tech::Velmo::Sys {

namespace {
struct Registry {
    std::shared_mutex lock;
    // Owns the types; byIndex holds plain pointers into these, so both must change together under
    // the lock.
    std::vector<std::unique_ptr<Type>> types;  // registration order
    std::unordered_map<std::type_index, const Type*> byIndex;
};

Registry& registry() {
    // Built on first use, because registrations run while globals are initialised and may come
    // before this source file's own globals.
    static Registry r;
    return r;
}
}  // namespace

Type::Type(std::string fullName, std::string module, std::type_index index, std::function<std::shared_ptr<void>()> create,
           std::vector<BaseLink> bases, std::vector<MemberInfo> members)
    : fullName_(std::move(fullName)),
      name_(TypeNames::LastSegment(fullName_)),
      module_(std::move(module)),
      index_(index),
      create_(std::move(create)),
      bases_(std::move(bases)),
      members_(std::move(members)) {}

std::vector<const Type*> Type::Bases() const {
    std::vector<const Type*> out;
    for (const auto& b : bases_) {
        // A base that was never registered, or not yet, is left out, so the result can be shorter
        // than bases_.
        if (const Type* t = TypeRegistry::FindIndex(b.Index)) out.push_back(t);
    }
    return out;
}

const MemberInfo* Type::FindMember(std::string_view name) const {
    for (const auto& m : members_)
        if (m.Name == name) return &m;
    return nullptr;
}

bool Type::Is(const std::type_info& base) const {
    if (std::type_index(base) == index_) return true;
    for (const auto& b : bases_) {
        // Compares the link itself first, so a direct base counts even when it is not registered.
        if (b.Index == std::type_index(base)) return true;
        const Type* t = TypeRegistry::FindIndex(b.Index);
        if (t && t != this && t->Is(base)) return true;
    }
    return false;
}

void* Type::CastTo(void* object, const std::type_info& base) const {
    if (!object) return nullptr;
    if (std::type_index(base) == index_) return object;
    for (const auto& b : bases_) {
        // Up adjusts the address, since with several bases a base part may not start where the
        // object does.
        if (b.Index == std::type_index(base)) return b.Up(object);
        const Type* t = TypeRegistry::FindIndex(b.Index);
        if (t && t != this) {
            // The pointer must be moved to the intermediate base before that base's own links are
            // applied to it.
            if (void* p = t->CastTo(b.Up(object), base)) return p;
        }
    }
    return nullptr;
}

const Type& TypeRegistry::Register(std::unique_ptr<Type> type) {
    auto& r = registry();
    std::unique_lock write(r.lock);
    auto it = r.byIndex.find(type->Index());
    if (it != r.byIndex.end()) {
        auto pos = std::find_if(r.types.begin(), r.types.end(), [&](const auto& t) { return t.get() == it->second; });
        if (pos != r.types.end()) r.types.erase(pos);
    }
    const Type* raw = type.get();
    r.types.push_back(std::move(type));
    r.byIndex[raw->Index()] = raw;
    write.unlock();
    // Types belong to the loaded binary, not to a run.
    auto& modules = ModuleLedger::Process();
    if (modules.Active() != 0) {
        auto held = std::make_shared<std::unique_ptr<Type>>();
        modules.RecordBinary(
            "type " + raw->FullName(), [raw, held] { *held = Take(raw); },
            [held] {
                if (*held) Register(std::move(*held));
            });
    }
    return *raw;
}

bool TypeRegistry::Unregister(const Type* type) {
    return Take(type) != nullptr;
}

std::unique_ptr<Type> TypeRegistry::Take(const Type* type) {
    if (!type) return nullptr;
    auto& r = registry();
    std::unique_lock write(r.lock);
    auto it = r.byIndex.find(type->Index());
    if (it == r.byIndex.end() || it->second != type) return nullptr;
    r.byIndex.erase(it);
    std::unique_ptr<Type> taken;
    for (auto pos = r.types.begin(); pos != r.types.end(); ++pos)
        if (pos->get() == type) {
            taken = std::move(*pos);
            r.types.erase(pos);
            break;
        }
    return taken;
}

const Type* TypeRegistry::Find(std::string_view name) {
    auto& r = registry();
    std::shared_lock read(r.lock);
    for (const auto& t : r.types)
        if (t->FullName() == name) return t.get();
    // A second pass, so a full name registered late still beats a simple name registered early.
    // Among equal simple names the first registered wins.
    for (const auto& t : r.types)
        if (t->Name() == name) return t.get();
    return nullptr;
}

const Type* TypeRegistry::Find(const std::type_info& type) { return FindIndex(type); }

const Type* TypeRegistry::FindIndex(std::type_index type) {
    auto& r = registry();
    std::shared_lock read(r.lock);
    auto it = r.byIndex.find(type);
    return it == r.byIndex.end() ? nullptr : it->second;
}

std::vector<const Type*> TypeRegistry::TypesOfModule(std::string_view module) {
    auto& r = registry();
    std::shared_lock read(r.lock);
    std::vector<const Type*> out;
    for (const auto& t : r.types)
        if (t->ModuleName() == module) out.push_back(t.get());
    return out;
}

std::vector<const Type*> TypeRegistry::All() {
    auto& r = registry();
    std::shared_lock read(r.lock);
    std::vector<const Type*> out;
    for (const auto& t : r.types) out.push_back(t.get());
    return out;
}

std::vector<const Type*> TypeRegistry::TypesDerivedFrom(const std::type_info& base) {
    // The pointers are copied under the lock and tested after it is released: Is locks the same
    // mutex through FindIndex, and a thread may not lock a shared_mutex it already holds.
    std::vector<const Type*> all;
    {
        auto& r = registry();
        std::shared_lock read(r.lock);
        for (const auto& t : r.types) all.push_back(t.get());
    }
    std::vector<const Type*> out;
    for (const Type* t : all)
        if (t->Is(base)) out.push_back(t);
    return out;
}

}  // namespace Tech::Velmo::Sys
