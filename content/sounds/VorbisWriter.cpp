#include "VorbisWriter.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <utility>

namespace SoundSynth {

namespace {

// Owns the libvorbis and libogg encoder state and releases it in reverse order.
class CEncoder {
public:
    CEncoder()
    {
        vorbis_info_init(&m_Info);
        vorbis_comment_init(&m_Comment);
    }
    ~CEncoder()
    {
        if (m_StreamReady) {
            ogg_stream_clear(&m_Stream);
        }
        if (m_BlockReady) {
            vorbis_block_clear(&m_Block);
        }
        if (m_DspReady) {
            vorbis_dsp_clear(&m_Dsp);
        }
        vorbis_comment_clear(&m_Comment);
        vorbis_info_clear(&m_Info);
    }
    CEncoder(const CEncoder&) = delete;
    CEncoder& operator=(const CEncoder&) = delete;

    bool Start(const Clip& clip, float quality, int serialNumber)
    {
        if (vorbis_encode_init_vbr(&m_Info, static_cast<long>(clip.channels.size()), kSampleRate,
                                   quality) != 0) {
            return false;
        }
        if (!clip.title.empty()) {
            vorbis_comment_add_tag(&m_Comment, "TITLE", clip.title.c_str());
        }
        vorbis_analysis_init(&m_Dsp, &m_Info);
        m_DspReady = true;
        vorbis_block_init(&m_Dsp, &m_Block);
        m_BlockReady = true;
        ogg_stream_init(&m_Stream, serialNumber);
        m_StreamReady = true;

        ogg_packet header, comment, codebooks;
        vorbis_analysis_headerout(&m_Dsp, &m_Comment, &header, &comment, &codebooks);
        ogg_stream_packetin(&m_Stream, &header);
        ogg_stream_packetin(&m_Stream, &comment);
        ogg_stream_packetin(&m_Stream, &codebooks);
        // The headers end on a page of their own, as decoders expect.
        ogg_page page;
        while (ogg_stream_flush(&m_Stream, &page) != 0) {
            Append(page);
        }
        return true;
    }

    void Write(const Clip& clip)
    {
        constexpr size_t kChunkFrames = 4096;
        const size_t frames = clip.FrameCount();
        for (size_t offset = 0; offset < frames; offset += kChunkFrames) {
            const size_t count = std::min(kChunkFrames, frames - offset);
            float** buffer = vorbis_analysis_buffer(&m_Dsp, static_cast<int>(count));
            for (size_t channel = 0; channel < clip.channels.size(); ++channel) {
                std::copy_n(clip.channels[channel].begin() + static_cast<long>(offset), count,
                            buffer[channel]);
            }
            vorbis_analysis_wrote(&m_Dsp, static_cast<int>(count));
            Drain();
        }
        vorbis_analysis_wrote(&m_Dsp, 0);  // end of stream: the last page gets the exact length
        Drain();
    }

    std::vector<uint8_t> TakeBytes() { return std::move(m_Bytes); }

private:
    void Drain()
    {
        while (vorbis_analysis_blockout(&m_Dsp, &m_Block) == 1) {
            vorbis_analysis(&m_Block, nullptr);
            vorbis_bitrate_addblock(&m_Block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&m_Dsp, &packet) != 0) {
                ogg_stream_packetin(&m_Stream, &packet);
                // The end-of-stream packet makes libogg hand out the last, partial page too.
                ogg_page page;
                while (ogg_stream_pageout(&m_Stream, &page) != 0) {
                    Append(page);
                }
            }
        }
    }

    void Append(const ogg_page& page)
    {
        m_Bytes.insert(m_Bytes.end(), page.header, page.header + page.header_len);
        m_Bytes.insert(m_Bytes.end(), page.body, page.body + page.body_len);
    }

    vorbis_info m_Info{};
    vorbis_comment m_Comment{};
    vorbis_dsp_state m_Dsp{};
    vorbis_block m_Block{};
    ogg_stream_state m_Stream{};
    bool m_DspReady = false, m_BlockReady = false, m_StreamReady = false;
    std::vector<uint8_t> m_Bytes;
};

}  // namespace

std::vector<uint8_t> EncodeVorbis(const Clip& clip, float quality, int serialNumber)
{
    if (clip.channels.empty() || clip.FrameCount() == 0) {
        return {};
    }
    CEncoder encoder;
    if (!encoder.Start(clip, quality, serialNumber)) {
        return {};
    }
    encoder.Write(clip);
    return encoder.TakeBytes();
}

}  // namespace SoundSynth
