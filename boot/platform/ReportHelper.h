#pragma once
// A reporting interface for the hot-update module; every operation does nothing here.

#include <any>
#include <cstdint>
#include <map>
#include <string>

#include "boot/Export.h"

class VELMO_BOOT_API ReportHelper {
public:
    static void PreInit() {}
    static void Init(const std::string& /*openId*/) {}
    static void ReportRegister() {}
    static void ReportCreateRole(std::int64_t /*userId*/) {}
    static void ReportLogin(std::int64_t /*userId*/) {}
    static void ReportPurchase(const std::string& /*orderId*/, std::int32_t /*priceFen*/) {}
    static void ReportTutorialFinish() {}
    static void ReportLevelUp(int /*newLevel*/, int /*oldLevel*/) {}
    static void ReportShareTimeLine() {}
    static void ReportShareAppMessage() {}
    static void ReportAddToFavorites() {}
    static void ReportReActive(int /*days*/) {}
    static void ReportCustom(const std::string& /*name*/, const std::map<std::string, std::any>& /*param*/) {}
};
