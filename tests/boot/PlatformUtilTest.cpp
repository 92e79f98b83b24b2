/*
 * Exercises how a channel text file, combined with the simulated player, becomes a channel name
 * and a set of platform predicates. The usual path is to set the player, write the file, load it
 * and then query functions that read the loaded state. That state and the platform name are shared
 * by the process, so the table test resets between its rows. A last test checks how data file
 * names are divided between two bundles.
 */
#include "boot/MiniGame.h"
#include "host/core/EngineLog.h"
#include "tests/boot/BootFixture.h"

using velmo::test::BootFolders;
using Player = BootEnvironment::Player;

class PlatformUtilTest : public BootFolders {};

TEST_F(PlatformUtilTest, ChannelPredicatesPerPlatform) {
    struct Case {
        std::string config;
        Player player;
        std::string channel;
        bool android, ios, weixin, douyin;
    };
    // A channel counts only where its player fits: "ios_zorv" stands on an iPhone but becomes
    // "debug" on Android. Trailing line ends are dropped, so "android_zorv_gp\r\n\r\n" reads as
    // "android_zorv_gp".
    std::vector<Case> cases = {
        {"android_zorv_gp\n", Player::Android, "android_zorv_gp", true, false, false, false},
        {"android_zorv_gp\r\n\r\n", Player::Other, "android_zorv_gp", true, false, false, false},  // other devices count as Android
        {"android_zorv_gp\n", Player::IPhone, "debug", false, false, false, false},
        {"ios_zorv\n", Player::IPhone, "ios_zorv", false, true, false, false},
        {"ios_zorv", Player::Android, "debug", false, false, false, false},
        {"weixin", Player::WebGL, "weixin", false, false, true, false},
        {"douyin_test", Player::WebGL, "douyin_test", false, false, false, true},
        {"weixin", Player::Android, "debug", false, false, false, false},
        {" android_zorv", Player::Android, "debug", false, false, false, false},  // leading space stays
        {"Android_Zorv", Player::Android, "debug", false, false, false, false},  // case-sensitive
        {"", Player::Android, "debug", false, false, false, false},
    };
    for (const auto& c : cases) {
        resetBoot();
        BootEnvironment::SetPlayer(c.player);
        write(install / "platform_config", c.config);
        PlatformUtil::LoadPlatformConfig();
        SCOPED_TRACE("config '" + c.config + "'");
        EXPECT_EQ(PlatformUtil::GetChannel(), c.channel);
        EXPECT_EQ(PlatformUtil::IsAndroidZorvPlatform(), c.android);
        EXPECT_EQ(PlatformUtil::IsIOSZorvPlatform(), c.ios);
        EXPECT_EQ(PlatformUtil::IsWeixinPlatform(), c.weixin);
        EXPECT_EQ(PlatformUtil::IsDouyinPlatform(), c.douyin);
        EXPECT_EQ(PlatformUtil::IsMiniGamePlatform(), c.weixin || c.douyin);
        // Derived from the channel instead of a column of its own, so a row cannot contradict
        // itself.
        EXPECT_EQ(PlatformUtil::IsDebugPlatform(), c.channel == "debug");
        EXPECT_FALSE(PlatformUtil::IsAndroidMiniGamePlatform());
    }
}

TEST_F(PlatformUtilTest, PlatformNameIsCachedAndKeepsInnerWhitespace) {
    BootEnvironment::SetPlayer(Player::IPhone);
    EXPECT_EQ(PlatformUtil::GetPlatformName(), "iOS");
    BootEnvironment::SetPlayer(Player::WebGL);
    EXPECT_EQ(PlatformUtil::GetPlatformName(), "iOS");  // computed once
    // Only the line end goes; the space and tab before it stay.
    write(install / "platform_config", "ios_zorv a \t\r\n");
    PlatformUtil::LoadPlatformConfig();
    EXPECT_EQ(PlatformUtil::PlatformConfig(), "ios_zorv a \t");
}

TEST_F(PlatformUtilTest, MissingChannelFileIsTheDebugChannelAndIsLogged) {
    // The capture has to exist before the load, since it collects the line counted below.
    Tech::Velmo::Host::ScopedEngineLogCapture log;
    EXPECT_EQ(PlatformUtil::GetChannel(), "debug");  // before loading
    PlatformUtil::LoadPlatformConfig();
    EXPECT_EQ(PlatformUtil::GetChannel(), "debug");
    EXPECT_TRUE(PlatformUtil::IsDebugPlatform());
    // One load gives one line, and the query before loading adds none. The path named is the
    // installed one, the place looked at last.
    EXPECT_EQ(log->Count("[FileManager]</color> Read text " + install.string() + "/platform_config error"), 1u);
}

TEST_F(PlatformUtilTest, DownloadedChannelFileShadowsTheInstalledOne) {
    // Both texts are valid Android channels, so only the lookup order can decide the result.
    write(install / "platform_config", "android_zorv_a");
    write(data / "platform_config", "android_zorv_b\n");
    PlatformUtil::LoadPlatformConfig();
    EXPECT_EQ(PlatformUtil::GetChannel(), "android_zorv_b");
}

TEST(MiniGameTest, DataFilesSplitBetweenTwoBundles) {
    // Matching is case-sensitive and looks at the end of "Language.dat" too, so "language.dat" and
    // "Language.dat.bak" fall to the general bundle.
    EXPECT_EQ(MiniGame::GetGDSBundleName("Language.dat"), "gds_init");
    EXPECT_EQ(MiniGame::GetGDSBundleName("i18n_en.txt"), "gds_init");
    EXPECT_EQ(MiniGame::GetGDSBundleName("I18n_en.txt"), "gds");
    EXPECT_EQ(MiniGame::GetGDSBundleName("language.dat"), "gds");
    EXPECT_EQ(MiniGame::GetGDSBundleName("Language.dat.bak"), "gds");
    EXPECT_EQ(MiniGame::GetGDSBundleName("Hero.dat"), "gds");
}
