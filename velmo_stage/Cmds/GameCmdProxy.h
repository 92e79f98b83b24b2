#pragma once
// GameCmdProxy: a command made of functions. Without an end function it ends
// as soon as it has been executed.

#include <functional>
#include <utility>

#include "velmo_stage/Cmds/IGameCmd.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Cmds {

class VELMO_STAGE_API GameCmdProxy : public IGameCmd {
public:
    GameCmdProxy(CmdTarget target, std::function<void()> execFun, std::function<bool()> isEndFun = {})
        : executeFun(std::move(execFun)), isEndFun(std::move(isEndFun)), target_(std::move(target)) {}
    // Any target value: GameCmdProxy(hero, ...), GameCmdProxy("ui", ...).
    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, CmdTarget>)
        GameCmdProxy(T&& target, std::function<void()> execFun, std::function<bool()> isEndFun = {})
        : GameCmdProxy(CmdTarget::Of(std::forward<T>(target)), std::move(execFun), std::move(isEndFun)) {}

    CmdTarget Target() const override { return target_; }
    void Target(CmdTarget target) { target_ = std::move(target); }

    void Execute() override {
        if (executeFun) executeFun();
    }
    bool IsEnd() override { return isEndFun ? isEndFun() : true; }

    std::function<void()> executeFun;
    std::function<bool()> isEndFun;

private:
    CmdTarget target_;
};

}  // namespace Tech::Velmo::Stage::Cmds
