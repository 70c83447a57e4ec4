/* A C interface to the control object (CQuillon), for hosts written in C or bound from other
 * languages. Every function must be called on the thread that created the handle, except where
 * noted. Booleans are ints: 1 true, 0 false. Strings are UTF-8. */
#ifndef ZDX_QUILLON_C_API_H
#define ZDX_QUILLON_C_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zdx_quillon zdx_quillon;

/* Event callbacks, all called on the host thread from zdx_quillon_process_messages /
 * zdx_quillon_wait_messages (begin events: inside the start call). Any member may be null. */
typedef struct zdx_quillon_callbacks {
  void* user_data; /* passed back as the first argument */
  void (*on_convert_begin)(void* user_data);
  void (*on_convert_end)(void* user_data);
  void (*on_convert_progress)(void* user_data, int32_t percent_done);
  void (*on_play_begin)(void* user_data);
  void (*on_play_end)(void* user_data);
  void (*on_play_position)(void* user_data, int32_t time_ms);
  /* An outside converter refused the audio (MMF output): caption and text, valid during the call.
   * The conversion still ends with on_convert_end; its output file stays empty. */
  void (*on_converter_message)(void* user_data, const char* caption, const char* text);
} zdx_quillon_callbacks;

/* Null when the control cannot be created (no file descriptor left). */
zdx_quillon* zdx_quillon_create(void);
/* Stops a running job, waits for its worker and frees the handle. Null is ignored. */
void zdx_quillon_destroy(zdx_quillon* q);
/* Replaces the callbacks (copied); null removes them. */
void zdx_quillon_set_callbacks(zdx_quillon* q, const zdx_quillon_callbacks* callbacks);

/* String properties: a null name stores the empty string. The getters return a newly allocated
 * copy to be released with zdx_quillon_free_string, or null when the name is empty. */
void zdx_quillon_set_input_file(zdx_quillon* q, const char* path);
char* zdx_quillon_get_input_file(const zdx_quillon* q);
void zdx_quillon_set_output_file(zdx_quillon* q, const char* path);
char* zdx_quillon_get_output_file(const zdx_quillon* q);
/* The process-wide last error: its text (newly allocated, never null) and its code 0 .. 29. Any
 * thread. */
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
void zdx_quillon_set_play_loop(zdx_quillon* q, int loop);
int zdx_quillon_get_play_loop(const zdx_quillon* q);
int zdx_quillon_is_busy(const zdx_quillon* q);

int zdx_quillon_play_start(zdx_quillon* q);
void zdx_quillon_play_stop(zdx_quillon* q);
void zdx_quillon_cancel_conversion(zdx_quillon* q);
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
/* Capability queries; they start nothing and may be called while busy. */
int zdx_quillon_can_decode_wma(const zdx_quillon* q);
int zdx_quillon_can_encode_wma(const zdx_quillon* q);
int zdx_quillon_can_encode_mmf(const zdx_quillon* q);
/* Where the SMAF converter plug-ins are looked for; null or empty: beside the library. */
void zdx_quillon_set_mmf_converter_directory(zdx_quillon* q, const char* path);
int32_t zdx_quillon_get_play_position(const zdx_quillon* q);
void zdx_quillon_set_play_position(zdx_quillon* q, int32_t time_ms);

/* The mailbox: run waiting events now, or wait up to timeout_ms (negative: no limit) for them.
 * Both return how many messages were handled. The descriptor is readable while messages wait. */
int zdx_quillon_process_messages(zdx_quillon* q);
int zdx_quillon_wait_messages(zdx_quillon* q, int timeout_ms);
int zdx_quillon_notify_fd(const zdx_quillon* q);

#ifdef __cplusplus
}
#endif

#endif /* ZDX_QUILLON_C_API_H */
