#include "TestSounds.h"

#include <vorbis/vorbisenc.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <unistd.h>

namespace SoundTest {

namespace {

void PutDword(std::vector<BYTE>& out, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

void PutWord(std::vector<BYTE>& out, WORD value)
{
    out.push_back(static_cast<BYTE>(value));
    out.push_back(static_cast<BYTE>(value >> 8));
}

void AppendPage(std::vector<BYTE>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<BYTE> MakeRiff(const char* formType,
                           const std::vector<std::pair<std::string, std::vector<BYTE>>>& chunks)
{
    std::vector<BYTE> body(formType, formType + 4);
    for (const auto& [id, content] : chunks) {
        body.insert(body.end(), id.begin(), id.end());
        PutDword(body, static_cast<DWORD>(content.size()));
        body.insert(body.end(), content.begin(), content.end());
        if (content.size() & 1)
            body.push_back(0);
    }
    std::vector<BYTE> file = {'R', 'I', 'F', 'F'};
    PutDword(file, static_cast<DWORD>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

std::vector<BYTE> MakeWav(int channels, DWORD rate, const std::vector<BYTE>& pcm)
{
    std::vector<BYTE> fmt;
    const auto align = static_cast<WORD>(channels * 2);
    PutWord(fmt, 1);
    PutWord(fmt, static_cast<WORD>(channels));
    PutDword(fmt, rate);
    PutDword(fmt, rate * align);
    PutWord(fmt, align);
    PutWord(fmt, 16);
    return MakeRiff("WAVE", {{"fmt ", fmt}, {"data", pcm}});
}

std::vector<BYTE> MakeOgg(int channels, long rate, double seconds, double hz)
{
    vorbis_info info;
    vorbis_info_init(&info);
    EXPECT_EQ(vorbis_encode_init_vbr(&info, channels, rate, 0.3f), 0);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    std::vector<BYTE> out;
    ogg_packet header;
    ogg_packet commentHeader;
    ogg_packet codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);

    const long total = std::lround(seconds * static_cast<double>(rate));
    long written = 0;
    bool done = false;
    while (!done) {
        const long frames = std::min<long>(1024, total - written);
        if (frames > 0) {
            float** buffers = vorbis_analysis_buffer(&dsp, static_cast<int>(frames));
            for (long i = 0; i < frames; ++i) {
                const double t = static_cast<double>(written + i) / static_cast<double>(rate);
                for (int c = 0; c < channels; ++c)
                    buffers[c][i] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * hz * t));
            }
            written += frames;
        }
        vorbis_analysis_wrote(&dsp, frames > 0 ? static_cast<int>(frames) : 0);
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    AppendPage(out, page);
                    if (ogg_page_eos(&page))
                        done = true;
                }
            }
        }
        if (frames <= 0 && !done) {
            while (ogg_stream_flush(&stream, &page) != 0)
                AppendPage(out, page);
            done = true;
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::string WriteTempFile(const std::string& name, const std::vector<BYTE>& bytes)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("nd-audio-" + std::to_string(::getpid())) /
        (std::string(test->test_suite_name()) + "." + test->name());
    std::filesystem::create_directories(folder);
    const std::string path = (folder / name).string();
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    if (file) {
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

}  // namespace SoundTest
