/*
 * Reads serialized scene bytes into a message and hands its colours and matrices on as plain
 * floats. The memory overload of the parse wraps its bytes in an array stream and passes them to
 * the stream overload, which sets the byte limit and parses. Messages from protobuf reach g_Log
 * through one handler, which is installed once and stays in place.
 */
#include "Objects/ScenePack.h"

#include "Utils/Log.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>

#include <algorithm>
#include <climits>

namespace {

const char* LogLevelName(google::protobuf::LogLevel level)
{
    switch (level) {
    case google::protobuf::LOGLEVEL_INFO:
        return "info";
    case google::protobuf::LOGLEVEL_WARNING:
        return "warning";
    case google::protobuf::LOGLEVEL_ERROR:
        return "error";
    case google::protobuf::LOGLEVEL_FATAL:
        return "fatal";
    }
    return "message";
}

void ProtobufLogToProgramLog(google::protobuf::LogLevel level, const char* /*filename*/,
                             int /*line*/, const std::string& message)
{
    LogPrint(&g_Log, "protobuf %s: %s\n", LogLevelName(level), message.c_str());
}

// Installed as soon as this unit is initialised, so registration messages are caught too.
const bool s_bProtobufLogRouted = [] {
    RouteProtobufLogToProgramLog();
    return true;
}();

}  // namespace

void RouteProtobufLogToProgramLog()
{
    static const bool s_bInstalled = [] {
        google::protobuf::SetLogHandler(&ProtobufLogToProgramLog);
        return true;
    }();
    (void)s_bInstalled;
}

PackColor ColorFromPack(const ScenePack::Color& color)
{
    return PackColor{color.r(), color.g(), color.b(), color.a()};
}

float* MatrixFromPack(const ScenePack::Matrix& matrix, float* pDest)
{
    const int count = matrix.values_size();
    // Checked before copying, as copy_n would otherwise write past the 16 floats. With 12 values,
    // elements 0 to 11 are written and 12 to 15 keep their old contents.
    if (count > kPackMatrixValueCount) {
        LogPrint(&g_Log, "Matrix of %d values refused: a transform holds at most %d\n", count,
                 kPackMatrixValueCount);
        return pDest;
    }
    std::copy_n(matrix.values().data(), count, pDest);
    return pDest;
}

bool ParseScenePack(ScenePack::Scene& scene, google::protobuf::io::ZeroCopyInputStream& input)
{
    (void)s_bProtobufLogRouted;
    RouteProtobufLogToProgramLog();
    google::protobuf::io::CodedInputStream coded(&input);
    // Has to precede the parse, as the limit is enforced while bytes are read.
    coded.SetTotalBytesLimit(kScenePackTotalBytesLimit);
    // Clears, merges, then runs the completeness check, which logs the missing fields.
    return scene.ParseFromCodedStream(&coded);
}

bool ParseScenePack(ScenePack::Scene& scene, const void* pData, size_t size)
{
    // ArrayInputStream takes its size as an int, so a larger size would not survive the cast
    // below.
    if (size > static_cast<size_t>(INT_MAX)) {
        LogPrint(&g_Log, "Scene pack of %zu bytes refused: too large\n", size);
        // The stream overload, which clears the scene, is not reached on this path, so old
        // contents are dropped here.
        scene.Clear();
        return false;
    }
    google::protobuf::io::ArrayInputStream input(pData, static_cast<int>(size));
    return ParseScenePack(scene, input);
}
