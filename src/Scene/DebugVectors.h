// The length of the debug normal, tangent and binormal lines that meshes draw: one value for
// the process, 0.01 at start.
#pragma once

void SetDebugVectorsLength(float length);
float GetDebugVectorsLength();
