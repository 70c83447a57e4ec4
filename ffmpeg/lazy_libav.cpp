// The FFmpeg libraries (WMA in and out, AAC and MP4) are opened on their first call instead of at
// start-up. Linked directly they pull in some 140 shared objects, which cost every process about
// 25 MB of resident memory and tens of milliseconds of loading, although most conversions (MP3,
// WAV, Ogg) never touch them.
//
// Each function the codecs call is defined here under its own name, hidden inside the library so
// that nothing outside (FFmpeg itself, a plug-in that links FFmpeg) binds to it. The first call
// opens the library by the major version of the headers compiled against and forwards; when the
// library cannot be opened, calls answer like a failing FFmpeg (null, AVERROR(ENOSYS),
// AV_SAMPLE_FMT_NONE) and the codecs report their usual errors.
//
// A codec that starts calling another FFmpeg function adds its line below; until then every
// program linking the library fails to link with an undefined reference to it.
#include "ffmpeg/lazy_libav.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavformat/version.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libavutil/version.h>
}

namespace {

// FFmpeg's own log lines ("[asf @ 0x...] Estimating duration from bitrate") are the library's
// business, not its host's: they stay silent unless a host asks for them (SetFfmpegLog).
std::atomic<int> g_nLogLevel{AV_LOG_QUIET};
std::atomic<bool> g_bLoaded{false};

void ApplyLogLevel(void* pAvutil) {
  using SetLevel = void (*)(int);
  if (!pAvutil) return;
  if (const auto pSet = reinterpret_cast<SetLevel>(dlsym(pAvutil, "av_log_set_level")))
    pSet(g_nLogLevel.load());
}

// Opened once per process (thread-safe static initialisation) and never closed: FFmpeg keeps
// process-wide state that must outlive every codec object.
void* Library(int nIndex) {
  static void* const handles[] = {
      dlopen("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL),
      dlopen("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL),
      dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL),
  };
  // Before anything else is called, so that not even the first call logs unasked.
  static const bool bLogSet = [] {
    ApplyLogLevel(handles[2]);
    g_bLoaded.store(true);
    return true;
  }();
  (void)bLogSet;
  return handles[nIndex];
}

void* Resolve(const char* pszName) {
  for (int i = 0; i < 3; ++i) {
    if (void* pLib = Library(i)) {
      if (void* pSym = dlsym(pLib, pszName)) return pSym;
    }
  }
  return nullptr;
}

// What a call answers when FFmpeg is missing.
template <class R>
R Missing() {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else if constexpr (std::is_enum_v<R>) {
    return static_cast<R>(-1);  // AV_SAMPLE_FMT_NONE
  } else if constexpr (std::is_signed_v<R>) {
    return AVERROR(ENOSYS);
  } else {
    return 0;
  }
}

}  // namespace

// Defines the hidden forwarder `name` with the header's own signature; a signature that does not
// match the header's declaration fails to compile.
#define ZDX_AV_FORWARD(ret, name, params, args)                                  \
  extern "C" __attribute__((visibility("hidden"))) ret name params {             \
    static const auto pReal = reinterpret_cast<decltype(&name)>(Resolve(#name)); \
    if (!pReal) return Missing<ret>();                                           \
    return pReal args;                                                           \
  }

// libavutil
ZDX_AV_FORWARD(const char*, av_version_info, (void), ())
ZDX_AV_FORWARD(int, av_channel_layout_copy, (AVChannelLayout * dst, const AVChannelLayout* src),
               (dst, src))
ZDX_AV_FORWARD(void, av_channel_layout_default, (AVChannelLayout * ch_layout, int nb_channels),
               (ch_layout, nb_channels))
ZDX_AV_FORWARD(void, av_dict_free, (AVDictionary * *m), (m))
ZDX_AV_FORWARD(int, av_dict_set,
               (AVDictionary * *pm, const char* key, const char* value, int flags),
               (pm, key, value, flags))
ZDX_AV_FORWARD(AVFrame*, av_frame_alloc, (void), ())
ZDX_AV_FORWARD(void, av_frame_free, (AVFrame * *frame), (frame))
ZDX_AV_FORWARD(int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))
ZDX_AV_FORWARD(int, av_frame_make_writable, (AVFrame * frame), (frame))
ZDX_AV_FORWARD(void, av_frame_unref, (AVFrame * frame), (frame))
ZDX_AV_FORWARD(void, av_free, (void* ptr), (ptr))
ZDX_AV_FORWARD(void, av_freep, (void* ptr), (ptr))
ZDX_AV_FORWARD(enum AVSampleFormat, av_get_packed_sample_fmt, (enum AVSampleFormat sample_fmt),
               (sample_fmt))
ZDX_AV_FORWARD(void*, av_malloc, (size_t size), (size))
ZDX_AV_FORWARD(int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq), (a, bq, cq))
ZDX_AV_FORWARD(int, av_sample_fmt_is_planar, (enum AVSampleFormat sample_fmt), (sample_fmt))
ZDX_AV_FORWARD(char*, av_strdup, (const char* s), (s))

// libavcodec
ZDX_AV_FORWARD(AVPacket*, av_packet_alloc, (void), ())
ZDX_AV_FORWARD(void, av_packet_free, (AVPacket * *pkt), (pkt))
ZDX_AV_FORWARD(void, av_packet_rescale_ts, (AVPacket * pkt, AVRational tb_src, AVRational tb_dst),
               (pkt, tb_src, tb_dst))
ZDX_AV_FORWARD(void, av_packet_unref, (AVPacket * pkt), (pkt))
ZDX_AV_FORWARD(AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
ZDX_AV_FORWARD(const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
ZDX_AV_FORWARD(const AVCodec*, avcodec_find_encoder, (enum AVCodecID id), (id))
ZDX_AV_FORWARD(const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))
ZDX_AV_FORWARD(void, avcodec_free_context, (AVCodecContext * *avctx), (avctx))
ZDX_AV_FORWARD(int, avcodec_is_open, (AVCodecContext * s), (s))
ZDX_AV_FORWARD(int, avcodec_open2,
               (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),
               (avctx, codec, options))
ZDX_AV_FORWARD(int, avcodec_parameters_from_context,
               (AVCodecParameters * par, const AVCodecContext* codec), (par, codec))
ZDX_AV_FORWARD(int, avcodec_parameters_to_context,
               (AVCodecContext * codec, const AVCodecParameters* par), (codec, par))
ZDX_AV_FORWARD(int, avcodec_receive_frame, (AVCodecContext * avctx, AVFrame* frame), (avctx, frame))
ZDX_AV_FORWARD(int, avcodec_receive_packet, (AVCodecContext * avctx, AVPacket* avpkt),
               (avctx, avpkt))
ZDX_AV_FORWARD(int, avcodec_send_frame, (AVCodecContext * avctx, const AVFrame* frame),
               (avctx, frame))
ZDX_AV_FORWARD(int, avcodec_send_packet, (AVCodecContext * avctx, const AVPacket* avpkt),
               (avctx, avpkt))
ZDX_AV_FORWARD(unsigned, avcodec_version, (void), ())

// libavformat
ZDX_AV_FORWARD(const AVInputFormat*, av_find_input_format, (const char* short_name), (short_name))
ZDX_AV_FORWARD(const AVOutputFormat*, av_guess_format,
               (const char* short_name, const char* filename, const char* mime_type),
               (short_name, filename, mime_type))
ZDX_AV_FORWARD(int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
ZDX_AV_FORWARD(int, av_write_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
ZDX_AV_FORWARD(int, av_write_trailer, (AVFormatContext * s), (s))
ZDX_AV_FORWARD(AVFormatContext*, avformat_alloc_context, (void), ())
ZDX_AV_FORWARD(int, avformat_alloc_output_context2,
               (AVFormatContext * *ctx, const AVOutputFormat* oformat, const char* format_name,
                const char* filename),
               (ctx, oformat, format_name, filename))
ZDX_AV_FORWARD(void, avformat_close_input, (AVFormatContext * *s), (s))
ZDX_AV_FORWARD(int, avformat_find_stream_info, (AVFormatContext * ic, AVDictionary** options),
               (ic, options))
ZDX_AV_FORWARD(void, avformat_free_context, (AVFormatContext * s), (s))
ZDX_AV_FORWARD(int, avformat_index_get_entries_count, (const AVStream* st), (st))
ZDX_AV_FORWARD(const AVIndexEntry*, avformat_index_get_entry, (AVStream * st, int idx), (st, idx))
ZDX_AV_FORWARD(AVStream*, avformat_new_stream, (AVFormatContext * s, const AVCodec* c), (s, c))
ZDX_AV_FORWARD(int, avformat_open_input,
               (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt,
                AVDictionary** options),
               (ps, url, fmt, options))
ZDX_AV_FORWARD(int, avformat_write_header, (AVFormatContext * s, AVDictionary** options),
               (s, options))
ZDX_AV_FORWARD(AVIOContext*, avio_alloc_context,
               (unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
                int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
                int64_t (*seek)(void* opaque, int64_t offset, int whence)),
               (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))
ZDX_AV_FORWARD(void, avio_context_free, (AVIOContext * *s), (s))
ZDX_AV_FORWARD(void, avio_flush, (AVIOContext * s), (s))
ZDX_AV_FORWARD(int64_t, avio_seek, (AVIOContext * s, int64_t offset, int whence),
               (s, offset, whence))

// The level is the library's setting: a codec asking for another one (to keep FFmpeg quiet) gets
// the library's, so a host that turned the log on sees every codec's lines.
extern "C" __attribute__((visibility("hidden"))) void av_log_set_level(int /*level*/) {
  ApplyLogLevel(Library(2));
}

namespace zdx {

void SetFfmpegLog(bool bEnabled) {
  g_nLogLevel.store(bEnabled ? AV_LOG_INFO : AV_LOG_QUIET);
  if (g_bLoaded.load()) ApplyLogLevel(Library(2));
}

std::string FfmpegVersion() {
  const unsigned nCodec = avcodec_version();
  const char* pszRelease = av_version_info();
  if (nCodec == 0 || !pszRelease) return std::string();
  return std::string(pszRelease) + " (libavcodec " + std::to_string(AV_VERSION_MAJOR(nCodec)) +
         "." + std::to_string(AV_VERSION_MINOR(nCodec)) + "." +
         std::to_string(AV_VERSION_MICRO(nCodec)) + ")";
}

}  // namespace zdx
