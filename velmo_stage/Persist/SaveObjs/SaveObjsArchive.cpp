/*
 * Keeps one live object per id and queues changed ones, so repeated changes between two refreshes
 * cost a single write. A report goes through Update into records_, and Refresh, run by the
 * post-frame beat, writes each object's text as it stands then. recordIndex_ maps an id to its
 * place in records_, so the two must change together. Delete skips the queue and removes the
 * source entry at once.
 */
#include "velmo_stage/Persist/SaveObjs/SaveObjsArchive.h"

#include "velmo_stage/Core/VelmoEngine.h"

namespace Tech::Velmo::Stage::Persist::SaveObjs {

using Core::VelmoEngine;
using Velmo::Logger::Log;

SaveObjsArchive::SaveObjsArchive(std::shared_ptr<ITextSource> source) : source_(std::move(source)) {
    VelmoEngine::BEAT_BY_POST_FRAME += VELMO_FN(this, &SaveObjsArchive::Refresh);
    subscribed_ = true;
}

SaveObjsArchive::~SaveObjsArchive() {
    // An exception leaving a destructor would end the program, so it is logged, and the detaching
    // below still runs.
    try {
        Dispose();
    } catch (...) {
        Log::Error("Save objects error", std::current_exception());
    }
    // Objects hold a raw owner pointer and may outlive the archive; one since given another owner
    // is left alone.
    for (auto& [id, obj] : objs_)
        if (obj->Owner() == this) obj->Owner(nullptr);
    for (auto& weak : deleted_)
        if (auto obj = weak.lock(); obj && obj->Owner() == this) obj->Owner(nullptr);
}

void SaveObjsArchive::unsubscribe() {
    if (!subscribed_) return;
    VelmoEngine::BEAT_BY_POST_FRAME -= VELMO_FN(this, &SaveObjsArchive::Refresh);
    subscribed_ = false;
}

void SaveObjsArchive::Dispose() {
    unsubscribe();
    Refresh();
}

std::shared_ptr<ISaveObj> SaveObjsArchive::checkCached(ISaveObj* obj) {
    const auto it = objs_.find(obj->Id());
    if (it == objs_.end()) {
        Log::Error("No cache object: {0}", obj->Id());
        return nullptr;
    }
    // A deleted object keeps its owner, so it can still report after a new object took its id;
    // comparing addresses rejects it.
    if (it->second.get() != obj) {
        Log::Error("Diff cache object: {0} != {1}", it->second->ToString(), obj->ToString());
        return nullptr;
    }
    return it->second;
}

void SaveObjsArchive::Update(ISaveObj* obj) {
    if (!obj) {
        Log::Debug("Update object is empty: {0}", ToString());
        return;
    }
    std::shared_ptr<ISaveObj> cachedObj = checkCached(obj);
    if (!cachedObj) return;
    // Reports A, B, A leave the records A, B: a repeat keeps its first place.
    if (const auto it = recordIndex_.find(obj->Id()); it != recordIndex_.end()) {
        records_[it->second].second = std::move(cachedObj);
        return;
    }
    recordIndex_.emplace(obj->Id(), records_.size());
    records_.emplace_back(obj->Id(), std::move(cachedObj));
}

void SaveObjsArchive::Delete(ISaveObj* obj) {
    if (!obj) {
        Log::Debug("Delete object is empty: {0}", ToString());
        return;
    }
    std::shared_ptr<ISaveObj> cachedObj = checkCached(obj);
    if (!cachedObj) return;
    const std::string id = obj->Id();
    objs_.erase(id);
    if (const auto it = recordIndex_.find(id); it != recordIndex_.end()) {
        // Emptying the slot instead of erasing it keeps the positions stored in recordIndex_ valid
        // for the later records.
        records_[it->second].second.reset();
        recordIndex_.erase(it);
    }
    if (deleted_.size() >= 64)
        std::erase_if(deleted_, [](const std::weak_ptr<ISaveObj>& w) { return w.expired(); });
    deleted_.push_back(cachedObj);
    source_->Delete(id);
}

void SaveObjsArchive::Refresh() {
    // Taken out first: a change reported while writing waits for the next refresh.
    auto records = std::move(records_);
    records_.clear();
    recordIndex_.clear();
    try {
        for (const auto& [id, obj] : records) {
            if (!obj) continue;
            if (!source_->Has(id)) continue;  // deleted from the source behind the archive's back
            source_->Update(id, obj->ToSaveData().value_or(std::string()));
        }
    } catch (...) {
        Log::Error("Save objects error", std::current_exception());
    }
}

}  // namespace Tech::Velmo::Stage::Persist::SaveObjs
