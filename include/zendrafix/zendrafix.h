/* The library's C interface: the control object (CQuillon in C++), the output formats it writes
 * and the facts it reads from an input. For hosts written in C or bound from other languages.
 * Every zdx_quillon_* function must be called on the thread that created the handle, except where
 * noted. Booleans are ints: 1 true, 0 false. Strings are UTF-8.
 *
 * Languages: C99 or later; C++17 or later (zendrafix/error_codes.h and zendrafix/quillon.h use
 * inline variables).
 *
 * The binary interface: libzendrafix.so.0 exports the functions below and CQuillon's methods,
 * nothing else. Until 1.0 the SONAME's number changes when the interface does.
 *
 * Records with a size field: the caller sets `size` to sizeof the record as its program was
 * compiled (ZDX_OUTPUT_SETTINGS_INIT and friends do it), and the library reads or writes only what
 * that size holds, so a program built against an older, shorter record keeps working. A record
 * whose size is below the record's first version (a size of 0 among them) is refused: the call
 * fails and changes nothing. */
#ifndef ZENDRAFIX_ZENDRAFIX_H
#define ZENDRAFIX_ZENDRAFIX_H

#include <stdint.h>

#include "zendrafix/error_codes.h"

/* The version of these headers; zdx_version() answers the library's. */
#define ZENDRAFIX_VERSION_MAJOR 0
#define ZENDRAFIX_VERSION_MINOR 1
#define ZENDRAFIX_VERSION_PATCH 0
#define ZENDRAFIX_VERSION_STRING "0.1.0"

/* What the library exports; the library itself is compiled with everything else hidden. */
#if defined(__GNUC__) || defined(__clang__)
#define ZDX_API __attribute__((visibility("default")))
#else
#define ZDX_API
#endif

/* In C++ every field of the records below starts out zero, so designated initializers may name
 * only the fields they set. */
#ifdef __cplusplus
#define ZDX_ZERO = {}
#else
#define ZDX_ZERO
#endif

/* A record with its size set and every other field zero: `zdx_output_settings s =
 * ZDX_OUTPUT_SETTINGS_INIT;` in either language. */
#ifdef __cplusplus
#define ZDX_SIZED_INIT(type) \
  { sizeof(type) }
#else
#define ZDX_SIZED_INIT(type) \
  { .size = sizeof(type) }
#endif
#define ZDX_OUTPUT_SETTINGS_INIT ZDX_SIZED_INIT(zdx_output_settings)
#define ZDX_QUILLON_CALLBACKS_INIT ZDX_SIZED_INIT(zdx_quillon_callbacks)

#ifdef __cplusplus
extern "C" {
#endif

/* Every function declared from here to the end of the file is exported. */
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC visibility push(default)
#endif

typedef struct zdx_quillon zdx_quillon;

/* ---- Versions ---------------------------------------------------------------------------- */

/* The library's version, "MAJOR.MINOR.PATCH" (static). Any thread. */
const char* zdx_version(void);
/* The libraries that do the audio work, as loaded: one line per library, "NAME VERSION\n"
 * ("LAME 3.100", "FFmpeg 5.1.4 (libavcodec 59.37.100)", "TagLib 1.13.1", ...; FFmpeg, opened on
 * first use, is "FFmpeg not found" when it cannot be). Static, computed on the first call; any
 * thread. */
const char* zdx_codec_versions(void);

/* ---- Output formats ---------------------------------------------------------------------- */

/* The settings of a conversion. Each format reads the ones its `reads` names and ignores the
 * others; its `defaults` hold a value for every setting it reads (and their size is set, so a copy
 * of them is a record ready to change). */
typedef struct zdx_output_settings {
  uint32_t size ZDX_ZERO;           /* sizeof(zdx_output_settings); see the top of this file */
  int32_t samples_per_sec ZDX_ZERO; /* Hz */
  int16_t channels ZDX_ZERO;        /* 1 mono, 2 stereo */
  int16_t bits_per_sample ZDX_ZERO; /* sample size of PCM outputs */
  int32_t bitrate_kbps ZDX_ZERO;    /* constant bit rate, or with vbr the highest */
  int32_t quality ZDX_ZERO;         /* the format's quality scale (see quality_range) */
  int16_t mode ZDX_ZERO;            /* the codec's mode number (see mode_range) */
  int16_t vbr ZDX_ZERO;             /* non-zero: variable bit rate */
  int16_t dtx ZDX_ZERO;   /* non-zero: discontinuous transmission (pauses as comfort noise) */
  int16_t adpcm ZDX_ZERO; /* non-zero: 4-bit ADPCM coding; zero: PCM */
  /* Two channels as plain stereo or joint stereo: ZDX_MP3_STEREO_PLAIN (0) or _JOINT (below). */
  int16_t stereo_mode ZDX_ZERO;
  /* Non-zero: exactly samples_per_sec; zero: the codec may pick a lower standard rate where the
   * bit rate is low (MP3: 32000 Hz for 96 kbit/s from 44100 Hz). */
  int16_t exact_rate ZDX_ZERO;
} zdx_output_settings;

/* Bits of zdx_output_format.reads: which settings a format reads. */
enum zdx_setting {
  ZDX_SETTING_RATE = 1 << 0,
  ZDX_SETTING_CHANNELS = 1 << 1,
  ZDX_SETTING_BITS = 1 << 2,
  ZDX_SETTING_BITRATE = 1 << 3,
  ZDX_SETTING_VBR = 1 << 4,
  ZDX_SETTING_QUALITY = 1 << 5,
  ZDX_SETTING_MODE = 1 << 6,
  ZDX_SETTING_DTX = 1 << 7,
  ZDX_SETTING_ADPCM = 1 << 8,
  ZDX_SETTING_STEREO_MODE = 1 << 9,
  ZDX_SETTING_EXACT_RATE = 1 << 10
};

/* Closed range of accepted values; both 0 when the format has no such setting. */
typedef struct zdx_range {
  int32_t min ZDX_ZERO;
  int32_t max ZDX_ZERO;
} zdx_range;

/* One output format and what it accepts. The lists end in 0; a null list means any value in the
 * range beside it. Everything here is static: pointers stay valid for the life of the process. */
typedef struct zdx_output_format {
  const char* name ZDX_ZERO; /* short name, e.g. "mp3" */
  const char* extensions
      ZDX_ZERO; /* ".mp3"; several are separated by spaces, the usual one first */
  const char* display_name
      ZDX_ZERO;            /* the codec and who makes it, e.g. "MPEG-1/2 Layer III (LAME)" */
  unsigned reads ZDX_ZERO; /* the ZDX_SETTING_* bits it reads */
  zdx_output_settings defaults ZDX_ZERO;
  const int32_t* rates ZDX_ZERO; /* Hz */
  zdx_range rate_range ZDX_ZERO;
  int16_t max_channels ZDX_ZERO;
  const int32_t* bitrates ZDX_ZERO; /* kbit/s */
  zdx_range bitrate_range ZDX_ZERO;
  zdx_range quality_range ZDX_ZERO;
  zdx_range mode_range ZDX_ZERO;
  const int32_t* sample_sizes ZDX_ZERO; /* bits per sample */
  const char* note ZDX_ZERO;            /* what the figures cannot say, or null */
  /* Non-zero: written front to back, so it can go to a pipe; zero: its writer goes back into the
   * file (an index or sizes filled in at the end) and needs a file that can seek. */
  int16_t streams ZDX_ZERO;
  /* Non-zero: its files have the layout of its defaults (rate and channels, e.g. a ring tone); a
   * host keeping an input's rate and channels where a format takes them keeps these instead. */
  int16_t fixed_layout ZDX_ZERO;
  /* Non-zero: its encoder low-passes by constant bit rate as zdx_mp3_lowpass_hz says, so that
   * zdx_choose_mp3_bitrate can pick the rate an analysed input needs ("--bitrate auto"). */
  int16_t auto_bitrate ZDX_ZERO;
} zdx_output_format;

/* The formats in the order the library lists them; null past the end. Any thread. */
int zdx_output_format_count(void);
const zdx_output_format* zdx_output_format_at(int index);
/* By short name or one of its extensions without the dot ("m4a"), or by a path's extension; letter
 * case ignored. Null when none matches. */
const zdx_output_format* zdx_output_format_find(const char* name);
const zdx_output_format* zdx_output_format_for_path(const char* path);
/* The format a host writes when the user names none: MP3, what the library is built around. */
const zdx_output_format* zdx_output_format_default(void);

/* ---- Inputs ------------------------------------------------------------------------------ */

/* What the library reads from an input file. */
typedef struct zdx_input_info {
  const char* format ZDX_ZERO;       /* short name of the input format, e.g. "mp3" (static) */
  const char* display_name ZDX_ZERO; /* e.g. "MPEG audio (libmad)" (static) */
  int32_t samples_per_sec ZDX_ZERO;
  int16_t channels ZDX_ZERO;
  int32_t duration_ms ZDX_ZERO;
  int32_t bitrate_kbps ZDX_ZERO; /* average; 0 when unknown */
  /* The format is told by the file's contents, not by its name. When the extension names another
   * input format, this is that format's short name (e.g. "mp3" for Ogg Vorbis audio in a file
   * named song.mp3; static); null when the name agrees or names no input format. */
  const char* named_as ZDX_ZERO;
  /* The codec as people call it: "MP3", "Ogg Vorbis", "AAC in MP4" (static). */
  const char* kind ZDX_ZERO;
} zdx_input_info;

/* ---- The control ------------------------------------------------------------------------- */

/* Event callbacks, all called on the host thread from zdx_quillon_process_messages /
 * zdx_quillon_wait_messages (begin events: inside the start call). Any member may be null. */
typedef struct zdx_quillon_callbacks {
  uint32_t size ZDX_ZERO;   /* sizeof(zdx_quillon_callbacks); see the top of this file */
  void* user_data ZDX_ZERO; /* passed back as the first argument */
  void (*on_convert_begin)(void* user_data) ZDX_ZERO;
  void (*on_convert_end)(void* user_data) ZDX_ZERO;
  void (*on_convert_progress)(void* user_data, int32_t percent_done) ZDX_ZERO;
  void (*on_play_begin)(void* user_data) ZDX_ZERO;
  void (*on_play_end)(void* user_data) ZDX_ZERO;
  void (*on_play_position)(void* user_data, int32_t time_ms) ZDX_ZERO;
  /* An outside converter refused the audio (MMF output): caption and text, valid during the call.
   * The conversion still ends with on_convert_end; no output file is written (a file that was
   * there stays as it was). */
  void (*on_converter_message)(void* user_data, const char* caption, const char* text) ZDX_ZERO;
  /* An analysis (zdx_quillon_analyze): inside the start call, its share done, its end (also after
   * a failure; not after a cancel). */
  void (*on_analyze_begin)(void* user_data) ZDX_ZERO;
  void (*on_analyze_progress)(void* user_data, int32_t percent_done) ZDX_ZERO;
  void (*on_analyze_end)(void* user_data) ZDX_ZERO;
} zdx_quillon_callbacks;

/* Null when the control cannot be created (no file descriptor left). */
zdx_quillon* zdx_quillon_create(void);
/* Stops a running job, waits for its worker and frees the handle. Null is ignored. */
void zdx_quillon_destroy(zdx_quillon* q);
/* Replaces the callbacks (copied): 1; null removes them (1). 0, changing nothing, for a record
 * whose size is too small. */
int zdx_quillon_set_callbacks(zdx_quillon* q, const zdx_quillon_callbacks* callbacks);

/* String properties: a null name stores the empty string. The getters return a newly allocated
 * copy to be released with zdx_quillon_free_string, or null when the name is empty. */
void zdx_quillon_set_input_file(zdx_quillon* q, const char* path);
char* zdx_quillon_get_input_file(const zdx_quillon* q);
void zdx_quillon_set_output_file(zdx_quillon* q, const char* path);
char* zdx_quillon_get_output_file(const zdx_quillon* q);
/* The process-wide last error: its text (newly allocated, never null) and its code (a
 * ZDX_ERROR_* value). Any thread. */
char* zdx_quillon_get_last_error_desc(void);
int32_t zdx_quillon_get_last_error_code(void);
void zdx_quillon_free_string(char* s);

void zdx_quillon_set_volume_percent(zdx_quillon* q, int32_t percent); /* clamped to 10 .. 500 */
int32_t zdx_quillon_get_volume_percent(const zdx_quillon* q);
void zdx_quillon_set_selection_begin(zdx_quillon* q, int32_t ms);
int32_t zdx_quillon_get_selection_begin(const zdx_quillon* q);
void zdx_quillon_set_selection_end(zdx_quillon* q, int32_t ms);
int32_t zdx_quillon_get_selection_end(const zdx_quillon* q);
int32_t zdx_quillon_get_duration(const zdx_quillon* q);
/* Opens the input file and describes it: 1, or 0 with the last error set. Starts nothing. */
int zdx_quillon_get_input_info(const zdx_quillon* q, zdx_input_info* info);
void zdx_quillon_set_play_loop(zdx_quillon* q, int loop);
int zdx_quillon_get_play_loop(const zdx_quillon* q);
int zdx_quillon_is_busy(const zdx_quillon* q);

int zdx_quillon_play_start(zdx_quillon* q);
void zdx_quillon_play_stop(zdx_quillon* q);
void zdx_quillon_cancel_conversion(zdx_quillon* q);
/* Converts the input file into the output file in the named format (see zdx_output_format_find):
 * 1 when the conversion started, 0 with the last error set. Null settings: the format's defaults;
 * settings whose size is too small fail with ZDX_ERROR_ENCODING_PARAMETERS.
 * The output appears under its name only when the job ends well (before on_convert_end); a
 * failure, or a cancel where a file was already there, leaves that file as it was; a cancel where
 * none was leaves the shorter, valid output (see CQuillon::Convert and zdx_quillon_get_outcome).
 * The zdx_quillon_convert_to_* functions below are this call with fixed formats. */
int zdx_quillon_convert(zdx_quillon* q, const char* format, const zdx_output_settings* settings);
int zdx_quillon_convert_to_wav(zdx_quillon* q, int32_t samples_per_sec, int16_t channels,
                               int16_t bits_per_sample);
int zdx_quillon_convert_to_mp3(zdx_quillon* q, int32_t samples_per_sec, int16_t channels,
                               int32_t bitrate_kbps, int vbr);
/* Ogg Vorbis, quality 0 .. 100. */
int zdx_quillon_convert_to_ogg(zdx_quillon* q, int32_t samples_per_sec, int16_t channels,
                               int32_t quality);
/* AMR-NB at 8000 Hz mono, mode 0 .. 7. */
int zdx_quillon_convert_to_amr(zdx_quillon* q, int16_t mode, int dtx);
/* AAC-LC, quality 10 .. 500: raw with ADTS headers, or in an MP4 file. */
int zdx_quillon_convert_to_aac(zdx_quillon* q, int32_t samples_per_sec, int16_t channels,
                               int32_t quality);
int zdx_quillon_convert_to_mp4(zdx_quillon* q, int32_t samples_per_sec, int16_t channels,
                               int32_t quality);
/* Windows Media audio; any non-zero vbr is refused (no VBR format is offered). */
int zdx_quillon_convert_to_wma(zdx_quillon* q, int32_t samples_per_sec, int16_t channels,
                               int32_t bitrate_kbps, int16_t vbr);
/* SMAF through the converter plug-ins; adpcm non-zero for 4-bit ADPCM. */
int zdx_quillon_convert_to_mmf(zdx_quillon* q, int32_t samples_per_sec, int16_t channels,
                               int16_t adpcm);
/* FLAC, 16 or 24 bits, level 0 (fastest) .. 8 (smallest); lossless at every level. */
int zdx_quillon_convert_to_flac(zdx_quillon* q, int32_t samples_per_sec, int16_t channels,
                                int16_t bits_per_sample, int32_t level);
/* Ogg Opus, always 48000 Hz; 6 .. 510 kbit/s, vbr zero for a constant bit rate. */
int zdx_quillon_convert_to_opus(zdx_quillon* q, int16_t channels, int32_t bitrate_kbps, int vbr);
/* Capability queries; they start nothing and may be called while busy. */
int zdx_quillon_can_decode_wma(const zdx_quillon* q);
int zdx_quillon_can_encode_wma(const zdx_quillon* q);
int zdx_quillon_can_encode_mmf(const zdx_quillon* q);
/* Where the SMAF converter plug-ins are looked for; null or empty: zendrafix/plugins/ beside the
 * library, the directory zdx_plugin_directory answers (newly allocated, with a trailing '/'). Any
 * thread. */
char* zdx_plugin_directory(void);
void zdx_quillon_set_mmf_converter_directory(zdx_quillon* q, const char* path);
int32_t zdx_quillon_get_play_position(const zdx_quillon* q);
void zdx_quillon_set_play_position(zdx_quillon* q, int32_t time_ms);

/* Tags (see CQuillon::SetCopyTags and the calls beside it). copy: non-zero (the default) copies
 * the input's tags and pictures into every output. set_tag and remove_tag answer 0 for a key no
 * tag can hold; the changes apply to every later conversion until cleared. */
void zdx_quillon_set_copy_tags(zdx_quillon* q, int copy);
int zdx_quillon_get_copy_tags(const zdx_quillon* q);
int zdx_quillon_set_tag(zdx_quillon* q, const char* key, const char* value);
int zdx_quillon_remove_tag(zdx_quillon* q, const char* key);
/* The image every output gets as its front cover (see CQuillon::SetCover); null or "": none.
 * 0 (nothing changed) for a file that is no JPEG or PNG image, is larger than 8 MB or cannot be
 * read. clear_tag_changes drops it too. */
int zdx_quillon_set_cover(zdx_quillon* q, const char* path);
void zdx_quillon_clear_tag_changes(zdx_quillon* q);
/* Why the last conversion's output lacks tags: newly allocated (zdx_quillon_free_string), or null
 * when it has them all. */
char* zdx_quillon_tag_warning(const zdx_quillon* q);
/* The input file's tags and pictures, read now: the number of field values (one per value), or -1
 * with the last error set when the file cannot be read. The getters take an index below what
 * zdx_quillon_input_tag_count or zdx_quillon_input_picture_count answered last on this handle;
 * their strings live until the next count call or the handle's end. */
int zdx_quillon_input_tag_count(zdx_quillon* q);
int zdx_quillon_input_tag_at(const zdx_quillon* q, int index, const char** key, const char** value);
int zdx_quillon_input_picture_count(const zdx_quillon* q);
/* type: the ID3v2 picture type; type_name ("front cover"), mime (may be empty), bytes. */
int zdx_quillon_input_picture_at(const zdx_quillon* q, int index, int* type, const char** type_name,
                                 const char** mime, int64_t* bytes);

/* The codec and device libraries' own messages (FFmpeg for WMA, AAC and MP4; ALSA when a sound
 * device opens): non-zero lets them through to stderr at the library's usual level, zero (the
 * default) keeps them silent (the reason of a failure still comes back with the error). For the
 * whole process; any thread. */
void zdx_set_codec_log(int enabled);

/* The mailbox: run waiting events now, or wait up to timeout_ms (negative: no limit) for them.
 * Both return how many messages were handled. The descriptor is readable while messages wait. */
int zdx_quillon_process_messages(zdx_quillon* q);
int zdx_quillon_wait_messages(zdx_quillon* q, int timeout_ms);
int zdx_quillon_notify_fd(const zdx_quillon* q);

/* This handle's own last error: what its last call or its last job's end left, untouched by other
 * handles running at the same time (the process-wide one above is shared by all). Text newly
 * allocated (zdx_quillon_free_string), never null. Host thread. */
char* zdx_quillon_get_job_error_desc(const zdx_quillon* q);
int32_t zdx_quillon_get_job_error_code(const zdx_quillon* q);

/* ---- MP3 coding, and how an input is coded ----------------------------------------------- */

/* How MP3 output codes two channels: plain stereo (left and right apart in every frame; the
 * default) or joint stereo (LAME picks left/right or mid/side per frame: better sound at the same
 * size on most music). One channel is always coded mono. */
enum zdx_mp3_stereo_mode { ZDX_MP3_STEREO_PLAIN = 0, ZDX_MP3_STEREO_JOINT = 1 };
/* 0 (the property keeps its value) for a mode that is not one of the above. */
int zdx_quillon_set_mp3_stereo_mode(zdx_quillon* q, int mode);
int zdx_quillon_get_mp3_stereo_mode(const zdx_quillon* q);
/* Non-zero: MP3 output has exactly the sample rate the conversion names (refused when LAME cannot
 * code it at that bit rate). Zero (the default): LAME may pick a lower MPEG rate at a low bit rate,
 * e.g. 32000 Hz for 96 kbit/s from 44100 Hz. */
void zdx_quillon_set_mp3_exact_rate(zdx_quillon* q, int exact);
int zdx_quillon_get_mp3_exact_rate(const zdx_quillon* q);

/* How the input's audio is coded, beyond zdx_input_info. */
typedef struct zdx_input_coding {
  /* Lossless inputs (WAV, FLAC): the stored sample size in bits; 0 for lossy formats. */
  int16_t bits_per_sample ZDX_ZERO;
  /* MP3 with two channels: ZDX_MP3_STEREO_PLAIN or _JOINT as the frame headers say (joint when
   * any frame is); -1 for one channel, dual channel and the other formats. */
  int16_t stereo_mode ZDX_ZERO;
  /* MP3: 1 when the frames' bit rates differ (the first, which may be an Info frame, not counted),
   * 0 when they are all the same; -1 for the other formats. */
  int16_t vbr ZDX_ZERO;
  /* MP3: the length and the average bit rate, the same as zdx_input_info's (kept for hosts that
   * read them here); 0 for the other formats. */
  int32_t duration_ms ZDX_ZERO;
  int32_t bitrate_kbps ZDX_ZERO;
  /* 1 when the samples are stored as they are (WAV): the bit rate follows from the rest. */
  int16_t pcm ZDX_ZERO;
} zdx_input_coding;
/* Opens the input file and fills coding: 1, or 0 with the last error set. Starts nothing. */
int zdx_quillon_get_input_coding(const zdx_quillon* q, zdx_input_coding* coding);

/* ---- How a job ended --------------------------------------------------------------------- */

enum zdx_result {
  ZDX_RESULT_NONE = 0,      /* no job has ended on this handle yet */
  ZDX_RESULT_COMPLETED = 1, /* the job ran to its end (see damaged: the input may have lost some) */
  ZDX_RESULT_CANCELLED = 2, /* zdx_quillon_cancel_conversion / play_stop ended it */
  ZDX_RESULT_FAILED = 3     /* see error_code and error_text */
};

/* What a conversion left at its output path. */
enum zdx_output_state {
  ZDX_OUTPUT_NONE = 0,    /* nothing: no file was there and none was written */
  ZDX_OUTPUT_WRITTEN = 1, /* the complete output took its place */
  ZDX_OUTPUT_PARTIAL = 2, /* cancelled where no file was: the shorter, valid output is there */
  ZDX_OUTPUT_KEPT = 3     /* the file that was there before the job is there, byte for byte */
};

/* The record of a job's end, filled by zdx_quillon_get_outcome. Set size to sizeof(zdx_outcome)
 * before the call: the library fills only what a record of that size holds, so a program built
 * against an older, shorter record keeps working. */
typedef struct zdx_outcome {
  uint32_t size ZDX_ZERO;      /* set by the caller */
  int32_t result ZDX_ZERO;     /* ZDX_RESULT_* */
  int32_t output ZDX_ZERO;     /* ZDX_OUTPUT_* (conversions; NONE for a playback) */
  int32_t error_code ZDX_ZERO; /* a ZDX_ERROR_* value; ZDX_ERROR_OK unless result is FAILED */
  /* Why it failed, as precisely as known ("cannot write '/m/x.mp3': No space left on device"),
   * else the code's text; "" unless FAILED. Valid until the handle's next job ends or the handle's
   * end. */
  const char* error_text ZDX_ZERO;
  /* Damage met in the input; all zero for a clean one. */
  int32_t damaged ZDX_ZERO;     /* non-zero when any of the fields below is set */
  int64_t units_lost ZDX_ZERO;  /* frames or packets that could not be decoded */
  int32_t silence_ms ZDX_ZERO;  /* silence put in their place, so that the rest keeps its time */
  int32_t ended_early ZDX_ZERO; /* the input ended before the length its header promised */
  int32_t ended_at_ms ZDX_ZERO; /* where it ended, when ended_early */
  /* What its header promised, when ended_early; 0 when the input tells no length, only that more
   * was to follow (an Ogg stream without its last page, a bare stream cut inside a frame). */
  int32_t promised_ms ZDX_ZERO;
  int32_t md5_mismatch ZDX_ZERO; /* FLAC: the audio differs from the stored MD5 signature */
  /* The damage in words, "" for a clean input ("ends at 0:18.9 of 0:30.0 (truncated); 3 frames
   * (0.08 s) replaced by silence"); valid like error_text. */
  const char* damage_text ZDX_ZERO;
  /* Hidden files of interrupted earlier runs (".<name>.zdx-XXXXXX" beside the output) that this
   * job removed before writing; the count, and their names separated by '\n' ("" when none),
   * valid like error_text. */
  int32_t leftovers_removed ZDX_ZERO;
  const char* leftovers ZDX_ZERO;
} zdx_outcome;

/* The outcome of this handle's last job that has ended: ready when on_convert_end or on_play_end
 * runs, and after a cancel (which raises no end event) once zdx_quillon_is_busy answers 0. 1, or 0
 * when outcome is null or its size is too small for the fields up to error_text. Host thread. */
int zdx_quillon_get_outcome(const zdx_quillon* q, zdx_outcome* outcome);
/* Non-zero: a conversion whose input turns out damaged fails (ZDX_ERROR_DAMAGED_INPUT) and writes
 * no output; a file that was there stays. Zero (the default): it completes with damaged set. */
void zdx_quillon_set_reject_damaged(zdx_quillon* q, int reject);
int zdx_quillon_get_reject_damaged(const zdx_quillon* q);

/* ---- Keeping a library in step ----------------------------------------------------------- */

/* The next conversion's selection in frames of the input's rate, exact to the sample; an end not
 * after the begin means to the end; begin -1 goes back to the millisecond selection (which a call
 * of zdx_quillon_set_selection_begin or _end also does). */
void zdx_quillon_set_selection_frames(zdx_quillon* q, int64_t begin_frame, int64_t end_frame);
/* Copies the input to the output byte for byte, tags changed as a conversion changes them, on the
 * calling thread (no events): 1, or 0 with the last error set. See CQuillon::CopyInput. */
int zdx_quillon_copy_input(zdx_quillon* q);
/* Non-zero: outputs take their input's modification time before they are put in place. */
void zdx_quillon_set_keep_dates(zdx_quillon* q, int keep);
int zdx_quillon_get_keep_dates(const zdx_quillon* q);

/* ---- Loudness: ReplayGain and normalising -------------------------------------------------- */

/* Non-zero: conversions measure the audio they encode and tag the output with its ReplayGain 2.0
 * track gain (to -18 LUFS) and peak, or R128_TRACK_GAIN (Q7.8, to -23 LUFS) for Opus, whose
 * header's output gain stays 0; gain tags of the input are replaced, never copied. */
void zdx_quillon_set_replaygain(zdx_quillon* q, int on);
int zdx_quillon_get_replaygain(const zdx_quillon* q);
/* A fixed gain in dB conversions apply on top of the volume; 0 by default. */
void zdx_quillon_set_gain_db(zdx_quillon* q, double db);
double zdx_quillon_get_gain_db(const zdx_quillon* q);
/* An analysis of the loudness alone (the loudness fields of zdx_analysis), with the events of
 * zdx_quillon_analyze, as a conversion to channels (1 or 2; 0: the input's own) would hear it: 1,
 * or 0 with the last error set. */
int zdx_quillon_measure_loudness(zdx_quillon* q, int32_t channels);

/* One track's loudness measurement, kept to work out an album's gain. */
typedef struct zdx_loudness zdx_loudness;
/* The last completed conversion's measurement (replaygain on), or NULL; free it. */
zdx_loudness* zdx_quillon_take_loudness(zdx_quillon* q);
void zdx_loudness_free(zdx_loudness* loudness);
/* A gain figure: the loudness (LUFS, -HUGE_VAL for silence), the highest sample (linear) and the
 * ReplayGain that brings it to -18 LUFS. */
typedef struct zdx_gain {
  uint32_t size ZDX_ZERO; /* set by the caller */
  double lufs ZDX_ZERO;
  double peak ZDX_ZERO;
  double gain_db ZDX_ZERO;
} zdx_gain;
/* One track's figure: 1, or 0 for a null argument or a size too small. */
int zdx_loudness_get(const zdx_loudness* loudness, zdx_gain* track);
/* The album's figure: the tracks' audio together as one programme (not an average of their
 * figures) and the highest of their peaks. 1, or 0 for no tracks or a size too small. */
int zdx_album_gain(const zdx_loudness* const* tracks, int32_t count, zdx_gain* album);
/* Adds the album's gain and peak (R128_ALBUM_GAIN for Opus) to the finished file at path, written
 * in the output format named format ("mp3", "opus" ...), keeping its other tags. 1; 0 with the
 * last error set when the file cannot be tagged, or silence (no gain); formats without tags
 * answer 1 and write nothing. */
int zdx_write_album_gain(const char* path, const char* format, const zdx_gain* album);

/* ---- A/B comparison ---------------------------------------------------------------------- */

/* A second file to compare the input with: while it is set (not empty), zdx_quillon_play_start
 * decodes the input and this file whole into memory and plays them as one stream of the shorter
 * one's length, level-matched, heard through a switch (zdx_quillon_set_play_source) that flips
 * between them at the same place with a short crossfade. The compare file is brought to the
 * input's rate (an MP3 encoder may have lowered it) and lined up with the input by its content
 * when its decoded audio lies later or earlier (an encoder delay the file does not state); both
 * must have the same channel count (ZDX_ERROR_PLAYBACK_FORMAT otherwise). Selection, play position,
 * volume and loop apply to the pair as to one input. An empty path or null ends the comparison. */
void zdx_quillon_set_compare_file(zdx_quillon* q, const char* path);
/* The compare file; the string lives until the property's next write. */
const char* zdx_quillon_get_compare_file(const zdx_quillon* q);
/* What a comparison plays: 0 the input file, 1 the compare file; a running one flips as soon as
 * what the player has queued is heard (under a second). The choice stands for the next comparison
 * too. 1, or 0 (nothing changed) for another value. */
int zdx_quillon_set_play_source(zdx_quillon* q, int32_t source);
int32_t zdx_quillon_get_play_source(const zdx_quillon* q);

/* The comparison last started, filled by zdx_quillon_get_compare_info. Set size to
 * sizeof(zdx_compare_info) before the call, as for zdx_outcome. Levels are the RMS over the
 * stream's length in dB of full scale (-1000 for silence); the gain is what the switch applies to
 * match them: 0 dB for the quieter file, less for the louder. */
typedef struct zdx_compare_info {
  uint32_t size ZDX_ZERO; /* set by the caller */
  int32_t samples_per_sec ZDX_ZERO;
  int16_t channels ZDX_ZERO;
  int64_t frames ZDX_ZERO;         /* the stream's length: the shorter file's */
  int64_t input_frames ZDX_ZERO;   /* each file's decoded length, at the input's rate */
  int64_t compare_frames ZDX_ZERO; /* equal to input_frames for an encoding of exact length */
  float input_level_db ZDX_ZERO;
  float compare_level_db ZDX_ZERO;
  float input_gain_db ZDX_ZERO;
  float compare_gain_db ZDX_ZERO;
  /* How many frames the compare file's audio lay behind the input's (negative: ahead), found by
   * its content and taken out before playing; 0 for an encoding of exact length. */
  int32_t compare_lag_frames ZDX_ZERO;
  int32_t crossfade_ms ZDX_ZERO; /* the length of every flip's fade */
} zdx_compare_info;
/* 1, or 0 when no comparison has started since the compare file was set, or the size is too
 * small. */
int zdx_quillon_get_compare_info(const zdx_quillon* q, zdx_compare_info* info);

/* ---- Analysis ---------------------------------------------------------------------------- */

/* What an analysis of the input found, filled by zdx_quillon_get_analysis. Set size to
 * sizeof(zdx_analysis) before the call, as for zdx_outcome. Arrays and strings stay valid until
 * the handle's next analysis ends or the handle's end. Levels are in dB, 0 dB being a full-scale
 * sine. */
typedef struct zdx_analysis {
  uint32_t size ZDX_ZERO; /* set by the caller */
  int32_t samples_per_sec ZDX_ZERO;
  int16_t channels ZDX_ZERO;
  int32_t begin_ms ZDX_ZERO; /* the span analysed (the selection, or the whole input) */
  int32_t end_ms ZDX_ZERO;
  int32_t silent ZDX_ZERO; /* nothing above the noise floor: no bandwidth, no verdict */
  /* The highest frequency with sustained content above the noise floor. */
  int32_t bandwidth_hz ZDX_ZERO;
  /* Non-zero when the spectrum ends in a steep shelf at a cut-off lossy encoders use, with
   * nothing above: the audio has most likely been through such an encoder. */
  int32_t lossy_likely ZDX_ZERO;
  int32_t cutoff_hz ZDX_ZERO;          /* where the shelf is, when lossy_likely */
  int32_t lossy_bitrate_kbps ZDX_ZERO; /* the bit rate of lossy_codec that cuts there */
  const char* lossy_codec ZDX_ZERO;    /* "MP3", "AAC" or "Vorbis"; "" unless lossy_likely */
  float shelf_db ZDX_ZERO;             /* how far the level falls across the shelf */
  /* The spectrogram: columns (time, oldest first) of rows (frequency, row 0 at 0 Hz, the last
   * ending at max_hz), column c row r at spectrogram_db[c * rows + r]. */
  int32_t columns ZDX_ZERO;
  int32_t rows ZDX_ZERO;
  float max_hz ZDX_ZERO;
  const float* spectrogram_db ZDX_ZERO;
  /* The long-term spectrum, bin k at k * bin_hz. */
  int32_t spectrum_bins ZDX_ZERO;
  float bin_hz ZDX_ZERO;
  const float* spectrum_db ZDX_ZERO;
  /* Loudness as listeners hear it (ITU-R BS.1770-4): the integrated loudness in LUFS (-HUGE_VAL
   * for silence, which the gate lets nothing of through), the loudness range in LU, the highest
   * sample of any channel (linear, 1.0 full scale) and the true peak between samples in dBTP
   * (-HUGE_VAL for digital silence). */
  double loudness_lufs ZDX_ZERO;
  double loudness_range_lu ZDX_ZERO;
  double sample_peak ZDX_ZERO;
  double true_peak_dbtp ZDX_ZERO;
} zdx_analysis;

/* Reads the input file (the selection, when one is set) through the usual chain and measures it,
 * writing nothing: on_analyze_begin inside the call, progress, on_analyze_end with the outcome
 * (zdx_quillon_get_outcome; output is NONE) and the result ready. 1, or 0 with the last error set.
 */
int zdx_quillon_analyze(zdx_quillon* q);
/* The last finished analysis: 1, or 0 when there is none or the size is too small. Host thread. */
int zdx_quillon_get_analysis(const zdx_quillon* q, zdx_analysis* analysis);
/* The spectrogram's size for the next analyses: 600 x 256 unless told; each clamped to 1 .. 4096.
 */
void zdx_quillon_set_spectrogram_size(zdx_quillon* q, int32_t columns, int32_t rows);

/* Why zdx_choose_mp3_bitrate chose its rate. */
enum zdx_bitrate_reason {
  ZDX_BITRATE_KEEPS_BANDWIDTH = 1, /* the lowest rate whose low-pass keeps all of the content */
  ZDX_BITRATE_SOURCE_RATE = 2,     /* more would keep more, but the lossy source has no more */
  ZDX_BITRATE_FULL_BAND = 3,       /* the content reaches past every rate's low-pass: the highest */
  ZDX_BITRATE_SILENT = 4           /* nothing to keep: the lowest */
};
typedef struct zdx_bitrate_choice {
  int32_t kbps ZDX_ZERO;
  int32_t reason ZDX_ZERO;     /* ZDX_BITRATE_* */
  int32_t lowpass_hz ZDX_ZERO; /* the MP3 encoder's low-pass at kbps; 0: none */
} zdx_bitrate_choice;
/* The constant MP3 bit rate an analysed input needs: the lowest whose low-pass lies at or above
 * its bandwidth, never above source_kbps when that is not 0 (give the bit rate of an input that is
 * itself lossy). 1, or 0 for a null argument. */
int zdx_choose_mp3_bitrate(const zdx_analysis* analysis, int32_t source_kbps,
                           zdx_bitrate_choice* choice);
/* Where the MP3 encoder's low-pass cuts at a constant kbps; 0 where it keeps everything. */
int32_t zdx_mp3_lowpass_hz(int32_t kbps);
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* ZENDRAFIX_ZENDRAFIX_H */
