#pragma once

// Part of the first scene's module; the client itself never reads it.
class VelmoProject {
public:
    static constexpr const char* Message = "VelmoGame";
};
