#pragma once

// An object with a guarded start.
class IInitable {
public:
    virtual ~IInitable() = default;
    virtual bool IsInited() const = 0;
    virtual void Init() = 0;
};
