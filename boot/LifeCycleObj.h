#pragma once

#include "boot/Export.h"
#include "boot/IInitable.h"
#include "boot/ILog.h"
#include "velmo_lite/Sys/IDestroyable.h"

// A long-lived service object with a start (Init) and an end (Destroy), each
// run at most once. The flags are set before the hooks run, so a hook that
// throws is not retried; its exception reaches the caller.
class VELMO_BOOT_API LifeCycleObj : public IInitable,
                                    public Tech::Velmo::Sys::IDestroyable,
                                    public virtual ILog {
public:
    LifeCycleObj() = default;
    LifeCycleObj(const LifeCycleObj&) = delete;
    LifeCycleObj& operator=(const LifeCycleObj&) = delete;
    ~LifeCycleObj() override = default;

    bool IsInited() const override { return isInited_; }
    bool IsDestroyed() const override { return isDestroyed_; }
    void Init() override;
    void Destroy() override;

protected:
    virtual void OnInit() {}
    virtual void OnDestroy() {}

private:
    bool isInited_ = false;
    bool isDestroyed_ = false;
};
