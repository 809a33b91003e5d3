/*
 * Turns one music file into PCM by driving FFmpeg through function pointers looked up at run time.
 * Open builds demuxer, codec and resampler in a local Impl and hands it to m_pImpl only when each
 * step has worked, so the other methods need just that one null test. Read pulls the data:
 * DecodeMore moves packets from the container to the codec, Convert turns decoded frames into
 * pending bytes, and Read copies those out. Rewind puts the whole chain back to its start state.
 * No lock covers the decoder's state, so calls on one object must not overlap.
 */
#include "Platform/Media/AudioDecoder.h"

#include "Platform/System/LogSink.h"
#include "Platform/System/OutsideFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace Platform::Media {

namespace {

// FFmpeg's libraries (with about a hundred of their own) are loaded when the first file is
// opened, not with the program: most runs decode nothing, and their pages would only add to
// the program's resident memory. The names carry the major versions of the headers built with.
#define ND_FFMPEG_LIBRARIES(X)                                                                     \
    X(avutil, "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR))                               \
    X(avcodec, "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR))                            \
    X(avformat, "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR))                         \
    X(swresample, "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR))

// Each function the decoder calls, with the library it is in.
#define ND_FFMPEG_FUNCTIONS(X)                                                                     \
    X(avutil, av_channel_layout_default)                                                           \
    X(avutil, av_frame_alloc)                                                                      \
    X(avutil, av_frame_free)                                                                       \
    X(avutil, av_frame_unref)                                                                      \
    X(avutil, av_log_set_level)                                                                    \
    X(avutil, av_strerror)                                                                         \
    X(avcodec, av_packet_alloc)                                                                    \
    X(avcodec, av_packet_free)                                                                     \
    X(avcodec, av_packet_unref)                                                                    \
    X(avcodec, avcodec_alloc_context3)                                                             \
    X(avcodec, avcodec_find_decoder)                                                               \
    X(avcodec, avcodec_flush_buffers)                                                              \
    X(avcodec, avcodec_free_context)                                                               \
    X(avcodec, avcodec_open2)                                                                      \
    X(avcodec, avcodec_parameters_to_context)                                                      \
    X(avcodec, avcodec_receive_frame)                                                              \
    X(avcodec, avcodec_send_packet)                                                                \
    X(avformat, av_find_best_stream)                                                               \
    X(avformat, av_read_frame)                                                                     \
    X(avformat, av_seek_frame)                                                                     \
    X(avformat, avformat_close_input)                                                              \
    X(avformat, avformat_find_stream_info)                                                         \
    X(avformat, avformat_open_input)                                                               \
    X(swresample, swr_alloc_set_opts2)                                                             \
    X(swresample, swr_close)                                                                       \
    X(swresample, swr_convert)                                                                     \
    X(swresample, swr_free)                                                                        \
    X(swresample, swr_get_out_samples)                                                             \
    X(swresample, swr_init)

// Each member has the name and exact type of the FFmpeg function it stands for; the :: in decltype
// picks the header's declaration over the member being declared. A function must be in the list
// above before it can be called through Ff().
struct FfmpegApi {
#define ND_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    ND_FFMPEG_FUNCTIONS(ND_FFMPEG_POINTER)
#undef ND_FFMPEG_POINTER
};

// The functions, loaded once (FFmpeg's own messages, which would go to stderr, silenced:
// failures are logged here in our words); null, logged once, when a library or function is
// missing. The libraries stay loaded for the rest of the process.
const FfmpegApi* LoadFfmpeg()
{
    // The static's initialiser runs once, even with several threads arriving together. A null
    // result is kept as well, so a failed load is not tried again in this process.
    static const FfmpegApi* s_pApi = []() -> const FfmpegApi* {
        // Static, because the pointer returned below must outlive the lambda.
        static FfmpegApi api;
// Declares a local handle named after the library, which ND_FFMPEG_FIND then picks up by the same
// name; the libraries must therefore be opened before any function is looked up. RTLD_NOW makes an
// unresolved symbol fail here, with a log line, instead of in the middle of decoding.
#define ND_FFMPEG_OPEN(library, file)                                                              \
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);                                           \
    if (!library) {                                                                                \
        Platform::LogLine("Media: cannot load %s: %s\n", file, dlerror());                         \
        return nullptr;                                                                            \
    }
        ND_FFMPEG_LIBRARIES(ND_FFMPEG_OPEN)
#undef ND_FFMPEG_OPEN
#define ND_FFMPEG_FIND(library, name)                                                              \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name));                        \
    if (!api.name) {                                                                               \
        Platform::LogLine("Media: FFmpeg has no function %s\n", #name);                            \
        return nullptr;                                                                            \
    }
        ND_FFMPEG_FUNCTIONS(ND_FFMPEG_FIND)
#undef ND_FFMPEG_FIND
        api.av_log_set_level(AV_LOG_QUIET);
        return &api;
    }();
    return s_pApi;
}

// The functions of a decoder that is open (so they were loaded).
const FfmpegApi& Ff()
{
    return *LoadFfmpeg();
}

// Needs the libraries loaded, as the text comes from av_strerror. That function writes a generic
// message for a code it does not know, so the result is still printable.
std::string ErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Ff().av_strerror(error, text, sizeof(text));
    return text;
}

// Receive errors DecodeMore accepts without the decoder asking for input in between; the 64th ends
// the data.
constexpr int kMaxFailuresInARow = 64;

// Recognises a bare MIDI file by its first 4 bytes and one in a RIFF wrapper by the form type at
// bytes 8 to 11. A WAV file is RIFF too but has WAVE there, so it passes. A short file or a read
// error (got is -1) counts as not MIDI. pread leaves the descriptor's position where it was.
bool IsMidiFile(const Platform::COutsideFile& file)
{
    char head[12] = {};
    const ssize_t got = ::pread(file.GetDescriptor(), head, sizeof(head), 0);
    return (got >= 4 && std::memcmp(head, "MThd", 4) == 0) ||
           (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 &&
            std::memcmp(head + 8, "RMID", 4) == 0);
}

}  // namespace

// Everything that belongs to one open file. It owns the five FFmpeg objects and may only be
// created after LoadFfmpeg has succeeded, since its destructor calls through Ff().
struct CAudioDecoder::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    // Channels of the output, 1 or 2, not those of the file.
    int channels = 0;
    int sampleRate = 0;
    // Converted PCM of the latest frame. The bytes from pendingOffset on are still to be read;
    // when the offset reaches the size, the buffer is used up and may be overwritten.
    std::vector<BYTE> pending;
    std::size_t pendingOffset = 0;
    std::uint64_t framesDelivered = 0;
    // inputDone means the container gives no more packets, while the codec may still hold frames;
    // atEnd means that those are out too.
    bool inputDone = false;
    bool atEnd = false;
    bool loggedDamage = false;
    int failuresInARow = 0;
    std::string path;

    // Also runs for a half-built Impl when Open fails: each of these functions accepts a pointer
    // that is still null.
    ~Impl()
    {
        Ff().av_frame_free(&frame);
        Ff().av_packet_free(&packet);
        Ff().swr_free(&resampler);
        Ff().avcodec_free_context(&codec);
        Ff().avformat_close_input(&format);
    }

    // Converts one decoded frame into pending PCM.
    void Convert()
    {
        // An upper bound that includes samples the resampler holds back. On zero or less, pending
        // stays used up and DecodeMore simply goes on to the next frame.
        const int capacity = Ff().swr_get_out_samples(resampler, frame->nb_samples);
        if (capacity <= 0)
            return;
        // Two bytes per 16-bit sample: a capacity of 1024 in stereo gives 1024 * 2 * 2 = 4096
        // bytes. The output is interleaved, so a single plane pointer is enough.
        pending.resize(static_cast<std::size_t>(capacity) * channels * 2);
        uint8_t* out = pending.data();
        const int converted =
            Ff().swr_convert(resampler, &out, capacity,
                             const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        // Cut down to what was really written, or to nothing on an error, so that Read cannot hand
        // out the unused tail.
        pending.resize(converted > 0 ? static_cast<std::size_t>(converted) * channels * 2 : 0);
        pendingOffset = 0;
    }

    // Decodes until there is pending PCM or the data has ended.
    void DecodeMore()
    {
        // Asks the codec for a frame first and reads a packet only when it reports EAGAIN, because
        // one packet can yield several frames. A frame that converts to nothing leaves pending
        // used up, and the loop carries on.
        while (pendingOffset >= pending.size() && !atEnd) {
            const int received = Ff().avcodec_receive_frame(codec, frame);
            if (received == 0) {
                Convert();
                Ff().av_frame_unref(frame);
                continue;
            }
            if (received == AVERROR_EOF) {
                atEnd = true;
                break;
            }
            if (received != AVERROR(EAGAIN)) {
                LogDamage(received);
                // A decoder that only fails any more ends the data rather than spin.
                if (++failuresInARow >= kMaxFailuresInARow)
                    atEnd = true;
                continue;
            }
            // EAGAIN is a normal request for input, not a failure, so the count starts afresh.
            failuresInARow = 0;
            // With the input finished there is nothing left to feed, and going on would read past
            // the end again and again.
            if (inputDone) {
                atEnd = true;
                break;
            }
            const int read = Ff().av_read_frame(format, packet);
            if (read < 0) {
                // End of the file (or a read error, which ends it as well): drain the decoder.
                inputDone = true;
                // A null packet switches the codec to draining: the next receive calls return the
                // frames it held back, then AVERROR_EOF.
                Ff().avcodec_send_packet(codec, nullptr);
                continue;
            }
            // Packets of other streams, such as cover art or video, are dropped unread. The unref
            // below is for both cases, since av_read_frame gives the packet a buffer each time.
            if (packet->stream_index == streamIndex) {
                const int sent = Ff().avcodec_send_packet(codec, packet);
                if (sent < 0 && sent != AVERROR(EAGAIN))
                    LogDamage(sent);
            }
            Ff().av_packet_unref(packet);
        }
    }

    // The flag lasts as long as the Impl and Rewind leaves it set, so a damaged track played in a
    // loop is still logged once.
    void LogDamage(int error)
    {
        if (loggedDamage)
            return;
        loggedDamage = true;
        Platform::LogLine("Media: damaged data in %s skipped: %s\n", path.c_str(),
                          ErrorText(error).c_str());
    }
};

CAudioDecoder::CAudioDecoder() = default;
CAudioDecoder::~CAudioDecoder() = default;

bool CAudioDecoder::Open(const char* path)
{
    // Closing first means that a failed Open leaves the decoder closed, not on the previous file.
    Close();
    if (!path || !*path) {
        Platform::LogLine("Media: no file name given\n");
        return false;
    }
    // Only regular files reach FFmpeg: it would block on a FIFO and read a device without end.
    Platform::COutsideFile file;
    const Platform::OutsideFileStatus status =
        Platform::OpenOutsideFile("Media", path, Platform::kNoOutsideFileLimit, &file);
    // Any other status goes on: if the file was not opened, the MIDI test is skipped and
    // avformat_open_input below supplies the reason for the log.
    if (status == Platform::OutsideFileStatus::kRefused)
        return false;
    if (status == Platform::OutsideFileStatus::kOpened && IsMidiFile(file)) {
        Platform::LogLine("Media: MIDI files are not supported: %s\n", path);
        return false;
    }
    if (!LoadFfmpeg())
        return false;
    // From here each early return destroys this local Impl and with it whatever has been set up so
    // far.
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    int result = Ff().avformat_open_input(&impl->format, path, nullptr, nullptr);
    if (result < 0) {
        Platform::LogLine("Media: cannot open %s: %s\n", path, ErrorText(result).c_str());
        return false;
    }
    result = Ff().avformat_find_stream_info(impl->format, nullptr);
    // The two -1 arguments ask for no particular stream and no related one. The result is a stream
    // index or a negative error, so the check below covers both calls.
    if (result >= 0)
        result = Ff().av_find_best_stream(impl->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (result < 0) {
        Platform::LogLine("Media: no audio in %s: %s\n", path, ErrorText(result).c_str());
        return false;
    }
    impl->streamIndex = result;
    const AVCodecParameters* parameters = impl->format->streams[result]->codecpar;
    const AVCodec* decoder = Ff().avcodec_find_decoder(parameters->codec_id);
    impl->codec = decoder ? Ff().avcodec_alloc_context3(decoder) : nullptr;
    // The order matters: the parameters must be in the context before it is opened, and the rate
    // and channel count are checked afterwards because later code divides by them.
    if (!impl->codec || Ff().avcodec_parameters_to_context(impl->codec, parameters) < 0 ||
        Ff().avcodec_open2(impl->codec, decoder, nullptr) < 0 || impl->codec->sample_rate <= 0 ||
        impl->codec->ch_layout.nb_channels <= 0) {
        Platform::LogLine("Media: no decoder for the audio of %s\n", path);
        return false;
    }
    // Six channels become 2, while mono stays 1.
    impl->channels = std::min(impl->codec->ch_layout.nb_channels, 2);
    impl->sampleRate = impl->codec->sample_rate;
    AVChannelLayout outLayout;
    Ff().av_channel_layout_default(&outLayout, impl->channels);
    // Input and output rate are the same, so only the sample format and the channel layout change.
    result = Ff().swr_alloc_set_opts2(&impl->resampler, &outLayout, AV_SAMPLE_FMT_S16,
                                      impl->sampleRate, &impl->codec->ch_layout,
                                      impl->codec->sample_fmt, impl->sampleRate, 0, nullptr);
    if (result < 0 || Ff().swr_init(impl->resampler) < 0) {
        Platform::LogLine("Media: cannot convert the audio of %s\n", path);
        return false;
    }
    impl->packet = Ff().av_packet_alloc();
    impl->frame = Ff().av_frame_alloc();
    if (!impl->packet || !impl->frame) {
        Platform::LogLine("Media: out of memory for %s\n", path);
        return false;
    }
    m_pImpl = std::move(impl);
    return true;
}

void CAudioDecoder::Close()
{
    m_pImpl.reset();
}

bool CAudioDecoder::IsOpen() const
{
    return m_pImpl != nullptr;
}

int CAudioDecoder::GetChannels() const
{
    return m_pImpl ? m_pImpl->channels : 0;
}

int CAudioDecoder::GetSampleRate() const
{
    return m_pImpl ? m_pImpl->sampleRate : 0;
}

// Prefers the audio stream's own length, counted in its time base: 441000 units of 1/44100 s are
// 10 s. The container's length, in microseconds, is the fallback. FFmpeg marks an unknown length
// with a negative value, which both tests reject.
double CAudioDecoder::GetDuration() const
{
    if (!m_pImpl)
        return 0.0;
    const AVStream* stream = m_pImpl->format->streams[m_pImpl->streamIndex];
    if (stream->duration > 0)
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    if (m_pImpl->format->duration > 0)
        return static_cast<double>(m_pImpl->format->duration) / AV_TIME_BASE;
    return 0.0;
}

// Counts what Read has handed out, not what is decoded and still pending: 22050 frames at 44100 Hz
// are 0.5 s.
double CAudioDecoder::GetPosition() const
{
    if (!m_pImpl || m_pImpl->sampleRate <= 0)
        return 0.0;
    return static_cast<double>(m_pImpl->framesDelivered) / m_pImpl->sampleRate;
}

std::size_t CAudioDecoder::Read(BYTE* out, std::size_t bytes)
{
    if (!m_pImpl)
        return 0;
    Impl& impl = *m_pImpl;
    const std::size_t frameBytes = static_cast<std::size_t>(impl.channels) * 2;
    // Rounds down to whole sample frames: in stereo a frame is 4 bytes, so a request for 10
    // delivers at most 8, and one for 3 returns 0 although data may remain.
    bytes -= bytes % frameBytes;
    std::size_t delivered = 0;
    while (delivered < bytes) {
        // Returns at once while pending bytes are left; if none are there afterwards, the data has
        // ended.
        impl.DecodeMore();
        const std::size_t available = impl.pending.size() - impl.pendingOffset;
        if (available == 0)
            break;
        const std::size_t n = std::min(available, bytes - delivered);
        std::memcpy(out + delivered, impl.pending.data() + impl.pendingOffset, n);
        impl.pendingOffset += n;
        delivered += n;
    }
    impl.framesDelivered += delivered / frameBytes;
    return delivered;
}

// A closed decoder counts as ended. The end is noticed only when a Read looks for more data: one
// that takes exactly the last samples leaves this false, and the next returns 0 and makes it true.
bool CAudioDecoder::IsAtEnd() const
{
    return !m_pImpl || (m_pImpl->atEnd && m_pImpl->pendingOffset >= m_pImpl->pending.size());
}

bool CAudioDecoder::Rewind()
{
    if (!m_pImpl)
        return false;
    Impl& impl = *m_pImpl;
    // Seeks to timestamp 0 or the nearest point before it. The result covers the seek alone, and
    // the state below is reset even when it fails.
    const int result = Ff().av_seek_frame(impl.format, impl.streamIndex, 0, AVSEEK_FLAG_BACKWARD);
    // Once drained, a codec takes no new packets until it is flushed, so replaying after the end
    // depends on this call.
    Ff().avcodec_flush_buffers(impl.codec);
    // Drop what the converter still holds from before the seek.
    Ff().swr_close(impl.resampler);
    // A closed resampler must be initialised again before it can convert; its settings are kept.
    Ff().swr_init(impl.resampler);
    impl.pending.clear();
    impl.pendingOffset = 0;
    impl.framesDelivered = 0;
    impl.inputDone = false;
    impl.atEnd = false;
    impl.failuresInARow = 0;
    return result >= 0;
}

}  // namespace Platform::Media
