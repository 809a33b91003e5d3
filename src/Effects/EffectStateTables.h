// The keyword tables of effect documents: names of texture-stage states, sampler states, render
// states, transforms and vertex-declaration types and semantics, and the values each state accepts
// (keywords, integers, floats as their bit pattern, booleans). Keys are the Direct3D 9 member names
// without prefix and underscores, upper case; a lookup upper-cases its text. On a miss a lookup
// returns 0 and fills `expected` with the text for the message: the table's keys in ascending byte
// order joined by ", ", or the kind of number wanted. Does not: add messages or know the document
// (the parser does).
#pragma once

#include "Platform/Direct3D/D3D9.h"

#include <string>

DWORD LookupTextureStageState(const std::string& name, std::string& expected);
DWORD ParseTextureStageValue(DWORD state, const std::string& text, std::string& expected);
DWORD LookupSamplerState(const std::string& name, std::string& expected);
DWORD ParseSamplerValue(DWORD state, const std::string& text, std::string& expected);
DWORD LookupRenderState(const std::string& name, std::string& expected);
DWORD ParseRenderStateValue(const std::string& text, DWORD state, std::string& expected);
DWORD LookupTransform(const std::string& name, std::string& expected);

// Upper case of ASCII letters, the keyword comparison of every table.
std::string UpperCaseAscii(std::string text);

// Vertex declarations: the element type and usage of a Register, and a type's size in bytes
// (0 for a value outside the table).
BYTE LookupDeclType(const std::string& name, std::string& expected);
BYTE LookupDeclUsage(const std::string& name, std::string& expected);
