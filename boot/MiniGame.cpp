/*
 * Keeps the mini-game values in the current run context and maps data file names to bundles.
 */
#include "boot/MiniGame.h"

#include "velmo_lite/Sys/RunContext.h"

namespace {
struct Values {
    int rechargeEnv = 0;
    std::string openId;
};
}  // namespace

int& MiniGame::RechargeEnvOfRun::Get() {
    return Tech::Velmo::Sys::RunContext::Current().Get<Values>().rechargeEnv;
}
std::string& MiniGame::OpenIdOfRun::Get() {
    return Tech::Velmo::Sys::RunContext::Current().Get<Values>().openId;
}

std::string MiniGame::GetGDSBundleName(std::string_view name) {
    // The match is case-sensitive: "i18n_en" gives "gds_init", but "language.dat" gives "gds".
    if (name == "Language.dat" || name.starts_with("i18n")) return "gds_init";
    return "gds";
}
