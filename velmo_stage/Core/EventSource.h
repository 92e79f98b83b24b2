#pragma once
// A small typed publisher in five arities: EventSource<> (no arguments) up to
// EventSource<T1, T2, T3, T4>. Listeners may add, remove or clear during a
// send; the changes apply when the send ends, in the order they were made.
//
//   EventSource<int> hit;
//   hit.AddListener(VELMO_FN(hero, &Hero::OnHit));
//   hit.Send(12);

#include "velmo_lite/Sys/Delegate.h"
#include "velmo_stage/Core/EventSourceBase.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Core {

template <class... Ts>
class VELMO_STAGE_API EventSource : public EventSourceBase<Sys::Delegate<void(Ts...)>> {
    static_assert(sizeof...(Ts) <= 4, "event sources take up to four arguments");

public:
    using Handler = Sys::Delegate<void(Ts...)>;

    void Send(Ts... args) { this->send(args...); }
};

}  // namespace Tech::Velmo::Stage::Core
