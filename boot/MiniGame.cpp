/*
 * Matches names case-sensitively: "i18n/en" gives "gds_init", "language.dat" gives "gds".
 */
#include "boot/MiniGame.h"

std::string MiniGame::GetGDSBundleName(std::string_view name) {
    if (name == "Language.dat" || name.starts_with("i18n")) return "gds_init";
    return "gds";
}
