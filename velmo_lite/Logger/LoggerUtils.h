#pragma once
// Text formatting shared by the appenders: the timestamped line, the location
// suffix, the current stack for errors and the printed exception chain.

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Export.h"
#include "velmo_lite/Logger/VelmoLogType.h"

namespace Tech::Velmo::Logger {

// One frame of a captured call stack. Names that could not be found are empty,
// line and column 0.
struct VELMO_LITE_API StackFrameInfo {
    std::string TypeName;    // declaring type, dotted ("Tech.Velmo.Msg.MsgDispatcher")
    std::string MethodName;  // "SendMsg"
    std::string FileName;
    int Line = 0;
    int Column = 0;
};

class VELMO_LITE_API LoggerUtils {
public:
    static constexpr std::string_view logIndent = "";
    static constexpr std::string_view TrackIndent = "    ";
    static constexpr std::string_view logStackKeyword = "Tech.Velmo.Logger.";
    static constexpr std::string_view LineSeparator = "\n";

    // The formatted record without a trailing line break. An empty location means none.
    static std::string FormatLog(VelmoLogType type, std::string_view msg, const std::exception_ptr& ex, bool hasTime,
                                 std::string_view location);
    static void AppendException(std::string& text, const std::exception_ptr& ex, std::string_view indent);
    static void AppendStackTrace(std::string& text, std::string_view indent);
    // "{type}.{method}() in {file}:{line}:{column}"; "<null>" for an absent frame.
    static std::string ToLogString(const StackFrameInfo* frame);
    // "{file}:{line}:{member}()" with the path cut to its file name.
    static std::string ToLocation(std::string_view callerName, std::string_view callerFile, int callerLine);

    // "[DEBUG] ", "[INFO] ", "[WARN] ", "[ERROR] ", "[UNKNOWN] ".
    static std::string_view LevelWord(VelmoLogType type);
    // The same words padded to one width: "[INFO]  ", "[WARN]  ".
    static std::string_view PaddedLevelWord(VelmoLogType type);
    // Local time as "yyMMdd.HHmmss.fff".
    static std::string TimeStamp();
    // The current call stack, innermost first, without this function's frame.
    static std::vector<StackFrameInfo> CaptureStack();
};

}  // namespace Tech::Velmo::Logger
