/*
 * Runs each hook behind its own one-way flag, so Destroy needs no earlier Init and a hook may call
 * back in.
 */
#include "boot/LifeCycleObj.h"

void LifeCycleObj::Init() {
    if (isInited_) return;
    isInited_ = true;
    OnInit();
}

void LifeCycleObj::Destroy() {
    if (isDestroyed_) return;
    isDestroyed_ = true;
    OnDestroy();
}
