// Reading the headless plug-in's JSON script: what it accepts, and how it refuses the rest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/platform/ZorvPluginScript.h"

using namespace Tech::Velmo::Host;

// Login is given as a bare step object and Recharge as an array of steps; both forms end up as a
// list that StepFor indexes.
TEST(ZorvPluginScriptTest, ReadsStepsAnswersAndDefaults) {
    auto s = ZorvPluginScript::Parse(R"({
        "Login": {"answers": [{"payload": "tok", "third": "vip", "delay": 0.25}]},
        "Recharge": [{"answers": [{"result": "failed", "payload": "no"}]}, {"answers": []}],
        "ShareLink": {"returns": false},
        "Share": {"error": "no share sheet"},
        "BindEmail": {"answers": [{"answer": "BindFacebookResponse"}]}
    })");
    const auto* login = s.StepFor("Login", 0);
    // A null step has to stop the test here, because the next lines dereference it.
    ASSERT_TRUE(login);
    ASSERT_EQ(login->Answers.size(), 1u);
    // The script gives only payload, third and delay. The answer name falls back to the method
    // name plus "Response" and the result to "success". 0.25 is exact in binary, so comparing the
    // delay for equality holds.
    EXPECT_EQ(login->Answers[0], (ZorvScriptAnswer{"LoginResponse", "success", "tok", "vip", 0.25}));
    EXPECT_EQ(s.StepFor("Recharge", 0)->Answers[0], (ZorvScriptAnswer{"RechargeResponse", "failed", "no", "", 0}));
    EXPECT_TRUE(s.StepFor("Recharge", 1)->Answers.empty());
    // This compares pointers: index 9, past the two steps, must give the very same step object as
    // index 1, not an equal copy.
    EXPECT_EQ(s.StepFor("Recharge", 9), s.StepFor("Recharge", 1));  // the last step repeats
    EXPECT_FALSE(s.StepFor("ShareLink", 0)->Returns);
    EXPECT_EQ(s.StepFor("Share", 0)->Error, "no share sheet");
    // An answer may name a callback that belongs to another method.
    EXPECT_EQ(s.StepFor("BindEmail", 0)->Answers[0].Answer, "BindFacebookResponse");
    // Null means the method has no entry, which differs from a step with an empty answer list, as
    // in Recharge step 1.
    EXPECT_EQ(s.StepFor("Logout", 0), nullptr);  // not scripted: the plug-in's default

    // Written out and read back, it is the same script.
    EXPECT_EQ(ZorvPluginScript::Parse(s.ToJson()), s);
    // An empty object is a valid script, while empty text is refused in the next test.
    EXPECT_TRUE(ZorvPluginScript::Parse("{}").Methods.empty());
}

// Each case pairs a script with a fragment its error must contain, usually the path to the bad
// value. A step in an array carries its index, as in Login[1].answers[0].payload; a bare step
// object has none, as in Login.answers[0].delay.
TEST(ZorvPluginScriptTest, RefusesBadScriptsWithThePlace) {
    struct Case {
        std::string json;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", "file: not valid JSON"},
        {"[1]", "file: must be an object of plug-in methods"},
        {R"({"Fly": {}})", "Fly: the plug-in has no such method"},
        {R"({"Login": []})", "Login: needs at least one step"},
        {R"({"Login": 3})", "Login: a step must be an object"},
        {R"({"Login": {"answer": []}})", "Login.answer: unknown key (answers, returns, error)"},
        {R"({"Login": {"answers": {}}})", "Login.answers: must be an array"},
        {R"({"Login": {"answers": [{"delay": -1}]}})", "Login.answers[0].delay: must be from 0 to 3600 seconds"},
        {R"({"Login": {"answers": [{"delay": 1e9}]}})", "Login.answers[0].delay: must be from 0 to 3600 seconds"},
        {R"({"Login": {"answers": [{"delay": "1"}]}})", "Login.answers[0].delay: must be a number of seconds"},
        {R"({"Login": [{}, {"answers": [{"payload": 7}]}]})", "Login[1].answers[0].payload: must be a string"},
        {R"({"Login": {"answers": [{"answer": "Bogus"}]}})", "Login.answers[0].answer: the callback interface has no method Bogus"},
        {R"({"Login": {"answers": [{"colour": "red"}]}})", "Login.answers[0].colour: unknown key"},
        {R"({"Share": {"answers": [{}]}})", "Share.answers[0]: Share has no answer of its own"},
        {R"({"Login": {"returns": true}})", "Login.returns: Login gives no boolean"},
        {R"({"ShareLink": {"returns": "no"}})", "ShareLink.returns: must be true or false"},
        {R"({"Login": {"answers": [[[[[[[[{}]]]]]]]]}})", "nested too deeply"},
        {"{\"Login\": {\"error\": \"\xff\"}}", "not valid JSON"},
        {R"({"Login": {"answers": [{"payload": ")" + std::string(70000, 'x') + R"("}]}})",
         "Login.answers[0].payload: longer than 65536 bytes"},
        {"{\"Login\": {\"answers\": [" + [] {
             // Joins 65 empty answers with commas, one more than the 64 allowed; the first gets no
             // comma in front.
             std::string many;
             for (int i = 0; i < 65; ++i) many += i ? ",{}" : "{}";
             return many;
         }() + "]}}",
         "Login.answers: more than 64 answers"},
        {std::string(ZorvPluginScript::MaxScriptBytes + 1, ' '), "larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        try {
            ZorvPluginScript::Parse(c.json);
            // Reached only when Parse returns without throwing. Cutting the text to 80 characters
            // keeps the megabyte-long case out of the failure output.
            ADD_FAILURE() << "accepted: " << c.json.substr(0, 80);
        } catch (const ZorvScriptError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test.
            EXPECT_EQ(std::string(e.what()).rfind("platform script: ", 0), 0u) << e.what();
        }
    }
}

TEST(ZorvPluginScriptTest, LoadsFilesAndNamesThemInErrors) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    auto dir = std::filesystem::temp_directory_path() / ("velmo_script_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary, destroyed at the end of the statement. That flushes and closes
    // the file before LoadFile opens it.
    std::ofstream(dir / "good.json") << R"({"Login": {"answers": [{"payload": "p"}]}})";
    std::ofstream(dir / "bad.json") << R"({"Login": {"answers": [{"delay": -2}]}})";
    EXPECT_EQ(ZorvPluginScript::LoadFile((dir / "good.json").string()).StepFor("Login", 0)->Answers[0].Payload, "p");
    // For bad.json the file name must stand in front of the message that Parse gives, prefix
    // included; a file that cannot be opened has its own error.
    for (const auto& [file, message] : std::vector<std::pair<std::string, std::string>>{
             {"bad.json", "bad.json: platform script: Login.answers[0].delay"}, {"missing.json", "cannot open"}}) {
        try {
            ZorvPluginScript::LoadFile((dir / file).string());
            ADD_FAILURE() << file;
        } catch (const ZorvScriptError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(ZorvPluginScriptTest, RefusesNulBytesAndRepeatedMembers) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after a NUL. Built from a plain literal, the first case would
    // end at the NUL and be a valid script, so nothing would be refused. The last two cases repeat
    // a member at the top level and inside an answer; both are reported against the file and not
    // with a path.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"Login\": {\"answers\": [{}]}}\0{\"Share\": 1}"s, "file: contains a NUL byte"},
        {"{\"Login\": {\"answers\": [{\"payload\": \"a\0b\"}]}}"s, "file: contains a NUL byte"},
        {R"({"Login": {"answers": [{}]}, "Login": {"error": "x"}})", "file: duplicate member \"Login\""},
        {R"({"Login": {"answers": [{"payload": "a", "payload": "b"}]}})", "file: duplicate member \"payload\""},
    };
    for (const auto& [json, message] : cases) {
        try {
            ZorvPluginScript::Parse(json);
            ADD_FAILURE() << "accepted: " << json;
        } catch (const ZorvScriptError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}
