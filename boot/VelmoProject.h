#pragma once

class VelmoProject {
public:
    static constexpr const char* Message = "VelmoGame";
};
