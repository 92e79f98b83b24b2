// A string literal converts to bool before it converts to string_view, so an
// operation that takes a flag where another form takes a name would silently
// take the literal for the flag. These forms must not compile.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "velmo_lite/Msg/MsgBus.h"
#include "velmo_lite/Msg/MsgDispatcher.h"
#include "velmo_lite/Utils/IOUtils.h"

namespace {

using Tech::Velmo::Msg::MsgBus;
using Tech::Velmo::Msg::MsgDispatcher;
using Tech::Velmo::Msg::MsgListener;
using Tech::Velmo::Utils::IOUtils;

template <class Text>
concept FindFilesTakesPatternAsFlag = requires(Text pattern, std::vector<std::string>& files) {
    IOUtils::FindFiles(std::string_view("dir"), pattern);
};
template <class Text>
concept FindFilesIntoTakesPatternAsFlag = requires(Text pattern, std::vector<std::string>& files) {
    IOUtils::FindFiles(files, std::string_view("dir"), pattern);
};
template <class Text>
concept FindDirsTakesPatternAsFlag = requires(Text pattern) { IOUtils::FindDirs(std::string_view("dir"), pattern); };
template <class Text>
concept CopyDirTakesPatternAsFlag = requires(Text pattern) {
    IOUtils::CopyDir(std::string_view("a"), std::string_view("b"), pattern);
};
template <class Text>
concept AddListenerTakesInfoAsFlag = requires(Text info, MsgDispatcher& d, const MsgListener& l) {
    d.AddListener(std::string_view("name"), l, info);
};
template <class Text>
concept BusAddListenerTakesInfoAsFlag = requires(Text info, const MsgListener& l) {
    MsgBus::AddListener(std::string_view("name"), l, info);
};

static_assert(!FindFilesTakesPatternAsFlag<const char*>);
static_assert(!FindFilesIntoTakesPatternAsFlag<const char*>);
static_assert(!FindDirsTakesPatternAsFlag<const char*>);
static_assert(!CopyDirTakesPatternAsFlag<const char*>);
static_assert(!AddListenerTakesInfoAsFlag<const char*>);
static_assert(!BusAddListenerTakesInfoAsFlag<const char*>);
// The flag itself is still taken.
static_assert(FindFilesTakesPatternAsFlag<bool>);
static_assert(AddListenerTakesInfoAsFlag<bool>);

}  // namespace
