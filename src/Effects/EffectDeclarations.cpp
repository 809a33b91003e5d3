// Declaration elements of vertex shaders: the vertex-element list with offsets and usage
// indices computed here, and the semantic names that tell the pass its streams.
#include "EffectNumbers.h"
#include "EffectStateTables.h"
#include "EffectXmlParser.h"
#include "Platform/Direct3D/Formats.h"

#include <tinyxml.h>

#include <strings.h>

// Starts from a clean state for each declaration. The usage counters are cleared here and not per
// stream, so usage indices run on across streams: a TEXCOORD in stream 0 and another in stream 1
// get 0 and 1. The end marker is added last, even when some registers were rejected.
void EffectXmlParser::ParseDeclaration(TiXmlElement* pElement)
{
    m_StreamIndex = 0;
    m_VertexElements.clear();
    m_SemanticNames.clear();
    m_UsageCounters.clear();
    for (TiXmlElement* pChild = pElement->FirstChildElement(); pChild;
         pChild = pChild->NextSiblingElement())
        if (strcasecmp(pChild->Value(), "Stream") == 0)
            ParseStream(pChild);
    m_VertexElements.push_back(D3DDECL_END);
}

// Offsets restart at 0 in each stream. A stream without registers still takes up its index.
void EffectXmlParser::ParseStream(TiXmlElement* pElement)
{
    m_StreamOffset = 0;
    for (TiXmlElement* pChild = pElement->FirstChildElement(); pChild;
         pChild = pChild->NextSiblingElement())
        if (strcasecmp(pChild->Value(), "Register") == 0)
            ParseRegister(pChild);
    // Counted past the last stream a device has, so that no later stream wraps round to 0.
    if (m_StreamIndex <= kMaxDeclarationStreams)
        ++m_StreamIndex;
}

// The number must be a valid integer, but it does not place the element: offset and usage index
// follow from the order of the registers in the document.
void EffectXmlParser::ParseRegister(TiXmlElement* pElement)
{
    const std::string* pNumber = pElement->Attribute(std::string("Number"));
    const std::string* pSemantics = pElement->Attribute(std::string("Semantics"));
    if (!pSemantics) {
        AddMessage("Error in Declaration->Stream->Register->Semantics: empty value\n");
        return;
    }
    std::uint32_t number = 0;
    if (!pNumber || !ReadEffectInteger(*pNumber, &number) || number == 0xFFFFFFFFu) {
        AddMessagef("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                    pNumber ? pNumber->c_str() : "");
        return;
    }
    const std::string* pType = RequiredAttribute(pElement, "Type");
    if (!pType)
        return;
    std::string typeExpected;
    std::string usageExpected;
    const BYTE type = LookupDeclType(*pType, typeExpected);
    const BYTE usage = LookupDeclUsage(*pSemantics, usageExpected);
    // Counts before the lookups are judged, so a register with a known semantic but a bad type
    // still uses up an index, and the next one of that usage gets the following number.
    const int usageIndex = m_UsageCounters[usage]++;
    // A lookup leaves its list of expected names empty on success; a filled list marks the failure
    // and supplies the message.
    if (typeExpected.empty() && usageExpected.empty()) {
        AddElement(type, usage, usageIndex);
    } else {
        if (!typeExpected.empty())
            AddMessagef("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: "
                        "%s\n",
                        pType->c_str(), typeExpected.c_str());
        if (!usageExpected.empty())
            AddMessagef("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one "
                        "of: %s\n",
                        pSemantics->c_str(), usageExpected.c_str());
    }
    // Recorded even when the type or semantic was rejected above, or AddElement refused the
    // element; only the early returns leave the name out.
    m_SemanticNames.push_back(*pSemantics);
}

// Each refusal returns before the offset moves, so a rejected element leaves no gap in the stream.
void EffectXmlParser::AddElement(BYTE type, BYTE usage, int usageIndex)
{
    // The device's limit leaves out the end marker.
    if (m_VertexElements.size() >= MAXD3DDECLLENGTH) {
        AddMessagef("Error in Declaration->Stream->Register: more than %u elements\n",
                    MAXD3DDECLLENGTH);
        return;
    }
    if (m_StreamIndex >= kMaxDeclarationStreams) {
        AddMessagef("Error in Declaration->Stream: more than %u streams\n", kMaxDeclarationStreams);
        return;
    }
    if (usageIndex > kMaxDeclarationUsageIndex) {
        AddMessagef("Error in Declaration->Stream->Register: usage index %i beyond %i\n",
                    usageIndex, kMaxDeclarationUsageIndex);
        return;
    }
    // The 0 is the default tessellator method. The offset is the sum of the sizes before it: a
    // FLOAT3, a D3DCOLOR and a FLOAT2 land at 0, 12 and 16.
    m_VertexElements.push_back({m_StreamIndex, static_cast<WORD>(m_StreamOffset), type, 0, usage,
                                static_cast<BYTE>(usageIndex)});
    m_StreamOffset += Platform::GetDeclTypeSize(type);
}
