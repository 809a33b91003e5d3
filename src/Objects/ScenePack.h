// Scene-pack messages (the classes generated from "Scene.proto", namespace ScenePack), the
// checking parse that the loader uses, and the two conversions the object readers share.
// protobuf's own diagnostics (for example the paths of missing required fields) go to the
// program log. Reading only: nothing in the player writes a pack; the content generators use
// the generated classes directly.
#pragma once

#include "Scene.pb.h"

#include <cstddef>

namespace google::protobuf::io {
class ZeroCopyInputStream;
}

// Four floats r, g, b, a: the memory layout of a Direct3D colour value.
struct PackColor {
    float r;
    float g;
    float b;
    float a;
};

// The colour's four fields as they are, without asking for their has-flags.
PackColor ColorFromPack(const ScenePack::Color& color);

// The number of floats a transform or projection holds.
inline constexpr int kPackMatrixValueCount = 16;

// Copies the matrix's values in order into the first elements of the 16-float destination and
// leaves the rest as it was. A matrix of more than 16 values is outside the format: it is
// refused with a log line and the destination is left untouched. Returns the destination.
float* MatrixFromPack(const ScenePack::Matrix& matrix, float* pDest);

// The pack reading limit: the largest pack that the checking parse accepts.
inline constexpr int kScenePackTotalBytesLimit = 671088640;

// The checking parse: clears the scene, merges the whole stream into it and then checks that
// every required field is present. Returns false for a malformed stream (the scene keeps what
// was read before the fault) or an incomplete one (the scene holds everything; protobuf logs
// the missing fields).
bool ParseScenePack(ScenePack::Scene& scene, google::protobuf::io::ZeroCopyInputStream& input);
bool ParseScenePack(ScenePack::Scene& scene, const void* pData, size_t size);

// Sends protobuf's log messages to the program log from now on. Called by the checking parse;
// calling it again does nothing more.
void RouteProtobufLogToProgramLog();
