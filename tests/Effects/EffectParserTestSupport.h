// Documents for the parser suites: a pass or a technique wrapped into a whole effect, read on the
// recording device.
#pragma once

#include "Effects/EffectXmlParser.h"
#include "EffectsTestSupport.h"

#include <string>

class CEffectParserTest : public CEffectsTest {
protected:
    // Reads the document into m_Effect; the messages are the parser's.
    std::vector<std::string> Parse(const std::string& document)
    {
        m_Effect = Effect();
        m_Parser = std::make_unique<EffectXmlParser>();
        m_Parser->ParseText(document.data(), document.size(), &m_Effect);
        return m_Parser->GetMessages();
    }
    static std::string InEffect(const std::string& techniques)
    {
        return "<?xml version=\"1.0\"?><Effect><Name>Test</Name>" + techniques + "</Effect>";
    }
    static std::string InPass(const std::string& passBody)
    {
        return InEffect("<Technique><Name>T</Name><Pass>" + passBody + "</Pass></Technique>");
    }
    // The only pass of the only technique; a fatal failure when there is none.
    const Pass& OnlyPass()
    {
        EXPECT_EQ(m_Effect.GetTechniqueCount(), 1);
        EXPECT_EQ(m_Effect.GetTechniqueCount() > 0 ? m_Effect.GetTechnique(0).GetPassCount() : 0,
                  1);
        static const Pass s_Empty;
        if (m_Effect.GetTechniqueCount() == 0 || m_Effect.GetTechnique(0).GetPassCount() == 0)
            return s_Empty;
        return m_Effect.GetTechnique(0).GetPass(0);
    }

    Effect m_Effect;
    std::unique_ptr<EffectXmlParser> m_Parser;
};

// Simple shaders as effect code.
inline constexpr const char* kVertexCode =
    "<Code><![CDATA[vs_1_1\ndcl_position v0\nmov oPos, v0\n]]></Code>";
inline constexpr const char* kPixelCode = "<Code><![CDATA[ps_1_1\nmov r0, c0\n]]></Code>";
inline constexpr const char* kPixelCode14 = "<Code><![CDATA[ps_1_4\nmov r0, c0\n]]></Code>";
