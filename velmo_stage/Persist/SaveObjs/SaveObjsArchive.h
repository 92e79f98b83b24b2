#pragma once
// Saved objects kept live in memory and written back to a text source once
// per frame: objects report changes with Update, and at the engine's
// post-frame beat each changed object's text is written once.
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Persist/Source/ITextSource.h"
#include "velmo_lite/Sys/TypeNames.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/Persist/SaveObjs/ISaveObj.h"
#include "velmo_stage/Persist/SaveObjs/ISaveObjOwner.h"

namespace Tech::Velmo::Stage::Persist::SaveObjs {

class VELMO_STAGE_API SaveObjsArchive : public ISaveObjOwner, public Sys::Object {
public:
    using ITextSource = Velmo::Persist::Source::ITextSource;

    // Subscribes Refresh to VelmoEngine::BEAT_BY_POST_FRAME.
    explicit SaveObjsArchive(std::shared_ptr<ITextSource> source);
    // Disposes (pending changes are written) and detaches every object it handed out.
    ~SaveObjsArchive() override;
    SaveObjsArchive(const SaveObjsArchive&) = delete;
    SaveObjsArchive& operator=(const SaveObjsArchive&) = delete;

    const std::shared_ptr<ITextSource>& Source() const { return source_; }
    bool Has(std::string_view id) const { return source_->Has(id); }

    // The cached object, or the one loaded from the source, or null.
    template <class T>
    std::shared_ptr<T> Get(std::string_view id) {
        static_assert(std::is_base_of_v<ISaveObj, T> && std::is_default_constructible_v<T>);
        if (auto it = objs_.find(std::string(id)); it != objs_.end()) return cached<T>(it->second);
        if (!source_->Has(id)) return nullptr;
        auto obj = make<T>(id);
        obj->FromSaveData(source_->Get(id));
        objs_[std::string(id)] = obj;
        return obj;
    }

    // As Get, but creates the object and its source entry when the source has none.
    template <class T>
    std::shared_ptr<T> GetOrNew(std::string_view id) {
        static_assert(std::is_base_of_v<ISaveObj, T> && std::is_default_constructible_v<T>);
        if (auto it = objs_.find(std::string(id)); it != objs_.end()) return cached<T>(it->second);
        auto obj = make<T>(id);
        if (source_->Has(id))
            obj->FromSaveData(source_->Get(id));
        else
            source_->Create(id, obj->ToSaveData().value_or(std::string()));
        objs_[std::string(id)] = obj;
        return obj;
    }

    template <class T>
    std::shared_ptr<T> Create(std::string_view id) {
        return GetOrNew<T>(id);
    }

    template <class T>
    std::vector<std::shared_ptr<T>> FindWithPrefix(std::string_view prefix) {
        std::vector<std::shared_ptr<T>> out;
        for (const std::string& id : source_->Ids(prefix))
            if (auto obj = Get<T>(id)) out.push_back(std::move(obj));
        return out;
    }

    template <class T>
    std::vector<std::shared_ptr<T>> FindAll() {
        return FindWithPrefix<T>({});
    }

    void Update(ISaveObj* obj) override;
    void Delete(ISaveObj* obj) override;
    // Writes every object changed since the last refresh, once each.
    void Refresh();
    // Unsubscribes from the beat, then refreshes.
    void Dispose();

private:
    template <class T>
    std::shared_ptr<T> make(std::string_view id) {
        auto obj = std::make_shared<T>();
        obj->Id(std::string(id));
        obj->Owner(this);
        return obj;
    }

    template <class T>
    std::shared_ptr<T> cached(const std::shared_ptr<ISaveObj>& obj) {
        auto t = std::dynamic_pointer_cast<T>(obj);
        if (!t)
            Velmo::Logger::Log::Error("Cannot convert from {0} to {1}", obj->ToString(),
                                      Sys::TypeNames::FullNameOf<T>());
        return t;
    }

    // The cached entry of `obj`, or null after logging why there is none.
    std::shared_ptr<ISaveObj> checkCached(ISaveObj* obj);
    void unsubscribe();

    std::shared_ptr<ITextSource> source_;
    std::unordered_map<std::string, std::shared_ptr<ISaveObj>> objs_;
    // Changed objects in the order they first reported; a deleted one leaves a null.
    std::vector<std::pair<std::string, std::shared_ptr<ISaveObj>>> records_;
    std::unordered_map<std::string, std::size_t> recordIndex_;
    // Deleted objects still alive elsewhere, detached from the archive when it goes.
    std::vector<std::weak_ptr<ISaveObj>> deleted_;
    bool subscribed_ = false;
};

}  // namespace Tech::Velmo::Stage::Persist::SaveObjs
