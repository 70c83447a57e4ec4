/*
 * Carries calls from C hosts to the CQuillon control and the control's events back to the host's
 * callbacks. A handle owns its control and is also the event sink connected to it, so one object
 * serves both directions. On the way in, null strings are mostly turned into empty ones and ints
 * into bools; on the way out, bools become 1 or 0 and strings become either malloc copies for the
 * host to free or borrowed pointers it must leave alone. Calls that may throw run inside Guard or
 * GuardVoid. A handle must be non-null except in zdx_quillon_destroy; the output format and MP3
 * bitrate functions need none.
 */
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "analysis/bitrate_choice.h"
#include "control/sized_record.h"
#include "control/versions.h"
#include "core/last_error.h"
#include "core/library_dir.h"
#include "ffmpeg/lazy_libav.h"
#include "formats/lossy_cutoffs.h"
#include "jobs/output_formats.h"
#include "playback/alsa_device.h"
#include "zendrafix/quillon.h"
#include "zendrafix/zendrafix.h"

// The handle: the control plus the sink that turns its events into the host's callbacks.
struct zdx_quillon final : zdx::IQuillonEvents {
  // Held by value, so the control lives exactly as long as the handle, and deleting the handle is
  // what runs its destructor.
  zdx::CQuillon control;
  // Starts with all pointers null. Each override below tests its own pointer first, so an event
  // the host has not asked for is dropped. user_data is passed back without being looked at.
  zdx_quillon_callbacks callbacks{};

  void OnConvertBegin() override {
    if (callbacks.on_convert_begin) callbacks.on_convert_begin(callbacks.user_data);
  }
  void OnConvertEnd() override {
    if (callbacks.on_convert_end) callbacks.on_convert_end(callbacks.user_data);
  }
  void OnConvertProgress(int32_t nPercentDone) override {
    if (callbacks.on_convert_progress)
      callbacks.on_convert_progress(callbacks.user_data, nPercentDone);
  }
  void OnPlayBegin() override {
    if (callbacks.on_play_begin) callbacks.on_play_begin(callbacks.user_data);
  }
  void OnPlayEnd() override {
    if (callbacks.on_play_end) callbacks.on_play_end(callbacks.user_data);
  }
  void OnPlayPosition(int32_t nTimeMSec) override {
    if (callbacks.on_play_position) callbacks.on_play_position(callbacks.user_data, nTimeMSec);
  }
  // Both strings go to the host uncopied; a host that wants to keep them must copy them before it
  // returns.
  void OnConverterMessage(const char* pszCaption, const char* pszText) override {
    if (callbacks.on_converter_message)
      callbacks.on_converter_message(callbacks.user_data, pszCaption, pszText);
  }
  void OnAnalyzeBegin() override {
    if (callbacks.on_analyze_begin) callbacks.on_analyze_begin(callbacks.user_data);
  }
  void OnAnalyzeProgress(int32_t nPercentDone) override {
    if (callbacks.on_analyze_progress)
      callbacks.on_analyze_progress(callbacks.user_data, nPercentDone);
  }
  void OnAnalyzeEnd() override {
    if (callbacks.on_analyze_end) callbacks.on_analyze_end(callbacks.user_data);
  }
};

namespace {

// Copies into malloc'ed memory so that C code can free it; null for the empty string.
char* CopyString(const std::string& str, bool bEmptyIsNull) {
  // The flag decides what an empty string looks like to the host. With true, as for file names and
  // the tag warning, it is null; with false, as for error texts, it is an allocated string holding
  // just the terminator.
  if (str.empty() && bEmptyIsNull) return nullptr;
  // Must be malloc, because zdx_quillon_free_string releases with free. The extra byte is for the
  // terminating zero: "abc" has size 3 and takes 4 bytes.
  char* psz = static_cast<char*>(std::malloc(str.size() + 1));
  // c_str() guarantees a zero after the last character, so copying size() + 1 bytes brings the
  // terminator along. When malloc fails the copy is skipped and null is returned.
  if (psz) std::memcpy(psz, str.c_str(), str.size() + 1);
  return psz;
}

// No C++ exception may cross into C; out of memory is the only one the control can throw.
template <class F, class R = std::invoke_result_t<F&>>
R Guard(F call, std::type_identity_t<R> fallback) noexcept {
  // R comes from what call returns; std::type_identity_t keeps fallback out of the deduction, so a
  // plain nullptr converts to char* and "" to std::string. Since the function is noexcept,
  // something thrown that is not a std::exception ends the process instead of reaching the host.
  try {
    return call();
  } catch (const std::exception&) {
    return fallback;
  }
}

// Guard for calls without a result: there is nothing to fall back to, so a caught exception just
// ends the call.
template <class F>
void GuardVoid(F call) noexcept {
  try {
    call();
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" {

const char* zdx_version(void) {
  return ZDX_VERSION;
}
const char* zdx_codec_versions(void) {
  // Computed once: the libraries do not change while the process runs.
  static const std::string strVersions = Guard([] { return zdx::CodecVersions(); }, "");
  // The string is static, so the pointer stays valid while the process runs and must not be freed.
  // If gathering the versions throws, the stored text is empty and later calls return that same
  // empty text.
  return strVersions.c_str();
}
// One switch for the logs of two libraries, FFmpeg and ALSA. It takes no handle, so it is not a
// setting of a single control.
void zdx_set_codec_log(int enabled) {
  zdx::SetFfmpegLog(enabled != 0);
  zdx::CAlsaDevice::SetLibraryLog(enabled != 0);
}

zdx_quillon* zdx_quillon_create(void) {
  // Both the allocation and the construction of the control can throw; either way the host sees
  // null.
  try {
    auto* q = new zdx_quillon();
    // Passes the handle as its IQuillonEvents base. This has to wait until the handle is fully
    // built, as the overrides read its callbacks member.
    q->control.Connect(q);
    return q;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void zdx_quillon_destroy(zdx_quillon* q) {
  // Deleting a null pointer does nothing, so null needs no test here.
  delete q;
}

int zdx_quillon_set_callbacks(zdx_quillon* q, const zdx_quillon_callbacks* callbacks) {
  if (!callbacks) {
    // An empty struct has all pointers null, which silences every event without disconnecting the
    // sink.
    q->callbacks = {};
    return 1;
  }
  // The size field of the host's struct decides how much is copied. One shorter than the struct
  // known here, but not below its first version, is accepted and leaves the later callbacks null;
  // a smaller one returns 0 and the callbacks set before stay in force.
  return zdx::ReadSizedRecord(*callbacks, q->callbacks) ? 1 : 0;
}

void zdx_quillon_set_input_file(zdx_quillon* q, const char* path) {
  // Null becomes "" at this boundary, so the control gets a real string. The other string setters
  // do the same, except the one for the compare file.
  GuardVoid([&] { q->control.SetInputFile(path ? path : ""); });
}
char* zdx_quillon_get_input_file(const zdx_quillon* q) {
  return Guard([&] { return CopyString(q->control.InputFile(), true); }, nullptr);
}
void zdx_quillon_set_output_file(zdx_quillon* q, const char* path) {
  GuardVoid([&] { q->control.SetOutputFile(path ? path : ""); });
}
char* zdx_quillon_get_output_file(const zdx_quillon* q) {
  return Guard([&] { return CopyString(q->control.OutputFile(), true); }, nullptr);
}
char* zdx_quillon_get_last_error_desc(void) {
  // Reads the process-wide error; zdx_quillon_get_job_error_desc asks one control for its own.
  return Guard([] { return CopyString(zdx::GetLastErrorDesc(), false); }, nullptr);
}
int32_t zdx_quillon_get_last_error_code(void) {
  return zdx::ErrorNumber(zdx::GetLastErrorCode());
}
void zdx_quillon_free_string(char* s) {
  // Only for strings made by CopyString. Pointers from the tag, picture, compare file, version and
  // format functions are not malloc copies and must not be passed here.
  std::free(s);
}

void zdx_quillon_set_copy_tags(zdx_quillon* q, int copy) {
  q->control.SetCopyTags(copy != 0);
}
int zdx_quillon_get_copy_tags(const zdx_quillon* q) {
  return q->control.CopyTags() ? 1 : 0;
}
int zdx_quillon_set_tag(zdx_quillon* q, const char* key, const char* value) {
  // 0 stands both for a refusal by the control and for an exception.
  return Guard([&] { return q->control.SetTag(key ? key : "", value ? value : "") ? 1 : 0; }, 0);
}
int zdx_quillon_remove_tag(zdx_quillon* q, const char* key) {
  return Guard([&] { return q->control.RemoveTag(key ? key : "") ? 1 : 0; }, 0);
}
int zdx_quillon_set_cover(zdx_quillon* q, const char* path) {
  return Guard([&] { return q->control.SetCover(path ? path : "") ? 1 : 0; }, 0);
}
void zdx_quillon_clear_tag_changes(zdx_quillon* q) {
  q->control.ClearTagChanges();
}
char* zdx_quillon_tag_warning(const zdx_quillon* q) {
  return Guard([&] { return CopyString(q->control.LastTagWarning(), true); }, nullptr);
}
int zdx_quillon_input_tag_count(zdx_quillon* q) {
  // The fallback is -1, not 0, so that an exception does not look like an input without tags.
  return Guard([&] { return q->control.ReadInputTags(); }, -1);
}
int zdx_quillon_input_tag_at(const zdx_quillon* q, int index, const char** key,
                             const char** value) {
  // The control writes into locals, so the host may pass null for a value it does not want, and
  // its variables stay untouched when the index is refused. The pointers are handed out uncopied.
  const char* pszKey = "";
  const char* pszValue = "";
  if (!q->control.InputTagAt(index, pszKey, pszValue)) return 0;
  if (key) *key = pszKey;
  if (value) *value = pszValue;
  return 1;
}
int zdx_quillon_input_picture_count(const zdx_quillon* q) {
  return q->control.InputPictureCount();
}
int zdx_quillon_input_picture_at(const zdx_quillon* q, int index, int* type, const char** type_name,
                                 const char** mime, int64_t* bytes) {
  // Works like the tag lookup: nothing is written unless the control accepts the index, and each
  // out pointer may be null.
  zdx::CQuillon::SInputPicture picture;
  if (!q->control.InputPictureAt(index, picture)) return 0;
  if (type) *type = picture.nType;
  if (type_name) *type_name = picture.pszTypeName;
  if (mime) *mime = picture.pszMime;
  if (bytes) *bytes = picture.nBytes;
  return 1;
}

void zdx_quillon_set_volume_percent(zdx_quillon* q, int32_t percent) {
  GuardVoid([&] { q->control.SetVolumePercent(percent); });
}
int32_t zdx_quillon_get_volume_percent(const zdx_quillon* q) {
  return q->control.VolumePercent();
}
void zdx_quillon_set_selection_begin(zdx_quillon* q, int32_t ms) {
  GuardVoid([&] { q->control.SetSelectionBegin(ms); });
}
int32_t zdx_quillon_get_selection_begin(const zdx_quillon* q) {
  return q->control.SelectionBegin();
}
void zdx_quillon_set_selection_end(zdx_quillon* q, int32_t ms) {
  GuardVoid([&] { q->control.SetSelectionEnd(ms); });
}
int32_t zdx_quillon_get_selection_end(const zdx_quillon* q) {
  return q->control.SelectionEnd();
}
int32_t zdx_quillon_get_duration(const zdx_quillon* q) {
  return Guard([&] { return q->control.Duration(); }, 0);
}
int zdx_quillon_get_input_info(const zdx_quillon* q, zdx_input_info* info) {
  // Must come before the call, which turns the pointer into a reference; a null one may not be
  // dereferenced. The other functions that fill a host struct test it the same way.
  if (!info) return 0;
  return Guard([&] { return q->control.GetInputInfo(*info) ? 1 : 0; }, 0);
}
void zdx_quillon_set_play_loop(zdx_quillon* q, int loop) {
  q->control.SetPlayLoop(loop != 0);
}
int zdx_quillon_get_play_loop(const zdx_quillon* q) {
  return q->control.PlayLoop() ? 1 : 0;
}
void zdx_quillon_set_compare_file(zdx_quillon* q, const char* path) {
  // Unlike the other path setters this one passes null on as it is, so what null means is up to
  // the control.
  GuardVoid([&] { q->control.SetCompareFile(path); });
}
const char* zdx_quillon_get_compare_file(const zdx_quillon* q) {
  // A pointer from the control itself, not a copy, so the host does not free it.
  return q->control.CompareFileCStr();
}
int zdx_quillon_set_play_source(zdx_quillon* q, int32_t source) {
  return q->control.SetPlaySource(source) ? 1 : 0;
}
int32_t zdx_quillon_get_play_source(const zdx_quillon* q) {
  return q->control.PlaySource();
}
int zdx_quillon_get_compare_info(const zdx_quillon* q, zdx_compare_info* info) {
  if (!info) return 0;
  return q->control.GetCompareInfo(*info) ? 1 : 0;
}
int zdx_quillon_is_busy(const zdx_quillon* q) {
  return q->control.IsBusy() ? 1 : 0;
}

int zdx_quillon_play_start(zdx_quillon* q) {
  return Guard([&] { return q->control.PlayStart() ? 1 : 0; }, 0);
}
void zdx_quillon_play_stop(zdx_quillon* q) {
  GuardVoid([&] { q->control.PlayStop(); });
}
void zdx_quillon_cancel_conversion(zdx_quillon* q) {
  GuardVoid([&] { q->control.CancelConversion(); });
}
int zdx_quillon_convert(zdx_quillon* q, const char* format, const zdx_output_settings* settings) {
  return Guard(
      [&] {
        // The row is looked up here just for its default settings. Convert below gets the format
        // name itself and does its own check of it.
        const zdx::SOutputRow* pRow = zdx::FindOutputRow(format ? format : "");
        // The host's settings win when given. Without them a known format uses its row's defaults,
        // and an unknown or null one gets zeroed settings; Convert is still called then, so the
        // control decides how to refuse it.
        const zdx_output_settings chosen =
            settings ? *settings : (pRow ? pRow->format.defaults : zdx_output_settings{});
        return q->control.Convert(format, chosen) ? 1 : 0;
      },
      0);
}
int zdx_quillon_convert_to_wav(zdx_quillon* q, int32_t samples_per_sec, int16_t channels,
                               int16_t bits_per_sample) {
  // The typed conversions share this shape: the numbers go on unchecked, as range checks belong to
  // the control, and its bool comes back as 1 or 0, with 0 for an exception too.
  return Guard(
      [&] { return q->control.ConvertToWav(samples_per_sec, channels, bits_per_sample) ? 1 : 0; },
      0);
}
int zdx_quillon_convert_to_mp3(zdx_quillon* q, int32_t samples_per_sec, int16_t channels,
                               int32_t bitrate_kbps, int vbr) {
  return Guard(
      [&] {
        return q->control.ConvertToMp3(samples_per_sec, channels, bitrate_kbps, vbr != 0) ? 1 : 0;
      },
      0);
}
int zdx_quillon_convert_to_ogg(zdx_quillon* q, int32_t samples_per_sec, int16_t channels,
                               int32_t quality) {
  return Guard([&] { return q->control.ConvertToOgg(samples_per_sec, channels, quality) ? 1 : 0; },
               0);
}
int zdx_quillon_convert_to_amr(zdx_quillon* q, int16_t mode, int dtx) {
  // Any non-zero dtx is sent as 1: a host passing 2 gets the same as one passing 1.
  return Guard([&] { return q->control.ConvertToAmr(mode, dtx != 0 ? 1 : 0) ? 1 : 0; }, 0);
}
int zdx_quillon_convert_to_aac(zdx_quillon* q, int32_t samples_per_sec, int16_t channels,
                               int32_t quality) {
  return Guard([&] { return q->control.ConvertToAac(samples_per_sec, channels, quality) ? 1 : 0; },
               0);
}
int zdx_quillon_convert_to_mp4(zdx_quillon* q, int32_t samples_per_sec, int16_t channels,
                               int32_t quality) {
  return Guard([&] { return q->control.ConvertToMp4(samples_per_sec, channels, quality) ? 1 : 0; },
               0);
}
int zdx_quillon_convert_to_wma(zdx_quillon* q, int32_t samples_per_sec, int16_t channels,
                               int32_t bitrate_kbps, int16_t vbr) {
  // vbr goes on as the number given, where the MP3 and Opus calls reduce it to a bool, so the
  // control can judge the value.
  return Guard(
      [&] { return q->control.ConvertToWma(samples_per_sec, channels, bitrate_kbps, vbr) ? 1 : 0; },
      0);
}
int zdx_quillon_convert_to_mmf(zdx_quillon* q, int32_t samples_per_sec, int16_t channels,
                               int16_t adpcm) {
  return Guard([&] { return q->control.ConvertToMmf(samples_per_sec, channels, adpcm) ? 1 : 0; },
               0);
}
int zdx_quillon_convert_to_flac(zdx_quillon* q, int32_t samples_per_sec, int16_t channels,
                                int16_t bits_per_sample, int32_t level) {
  return Guard(
      [&] {
        return q->control.ConvertToFlac(samples_per_sec, channels, bits_per_sample, level) ? 1 : 0;
      },
      0);
}
int zdx_quillon_convert_to_opus(zdx_quillon* q, int16_t channels, int32_t bitrate_kbps, int vbr) {
  // As with AMR, there is no sample rate for the host to choose.
  return Guard([&] { return q->control.ConvertToOpus(channels, bitrate_kbps, vbr != 0) ? 1 : 0; },
               0);
}
int zdx_quillon_can_decode_wma(const zdx_quillon* q) {
  return Guard([&] { return q->control.CanDecodeWma() ? 1 : 0; }, 0);
}
int zdx_quillon_can_encode_wma(const zdx_quillon* q) {
  return Guard([&] { return q->control.CanEncodeWma() ? 1 : 0; }, 0);
}
int zdx_quillon_can_encode_mmf(const zdx_quillon* q) {
  return Guard([&] { return q->control.CanEncodeMmf() ? 1 : 0; }, 0);
}
void zdx_quillon_set_mmf_converter_directory(zdx_quillon* q, const char* path) {
  GuardVoid([&] { q->control.SetMmfConverterDirectory(path ? path : ""); });
}
int32_t zdx_quillon_get_play_position(const zdx_quillon* q) {
  return q->control.GetPlayPosition();
}
void zdx_quillon_set_play_position(zdx_quillon* q, int32_t time_ms) {
  GuardVoid([&] { q->control.SetPlayPosition(time_ms); });
}

int zdx_output_format_count(void) {
  return zdx::OutputRowCount();
}
const zdx_output_format* zdx_output_format_at(int index) {
  // The range is checked here, so OutputRowAt is only asked for 0 .. count - 1. With 3 rows, both
  // -1 and 3 give null, so a host can also walk the list until it meets null.
  if (index < 0 || index >= zdx::OutputRowCount()) return nullptr;
  // The address of the member inside the row, not a copy; the host reads it and never frees it.
  return &zdx::OutputRowAt(index).format;
}
const zdx_output_format* zdx_output_format_find(const char* name) {
  // A null name is looked up as "", and a name without a row gives null.
  const zdx::SOutputRow* pRow = zdx::FindOutputRow(name ? name : "");
  return pRow ? &pRow->format : nullptr;
}
const zdx_output_format* zdx_output_format_default(void) {
  // Needs no null test, unlike the two lookups around it, because DefaultOutputRow hands back a
  // row and not a pointer that may be null.
  return &zdx::DefaultOutputRow().format;
}
const zdx_output_format* zdx_output_format_for_path(const char* path) {
  const zdx::SOutputRow* pRow = zdx::OutputRowForPath(path ? path : "");
  return pRow ? &pRow->format : nullptr;
}
char* zdx_plugin_directory(void) {
  // Returns a copy to be released with zdx_quillon_free_string; an empty directory comes back as
  // an empty string, not null.
  return Guard([] { return CopyString(zdx::BundledPluginDirectory(), false); }, nullptr);
}

int zdx_quillon_process_messages(zdx_quillon* q) {
  // The event overrides, and through them the host's callbacks, run inside this call. An exception
  // is reported as 0 messages.
  return Guard([&] { return q->control.ProcessMessages(); }, 0);
}
int zdx_quillon_wait_messages(zdx_quillon* q, int timeout_ms) {
  return Guard([&] { return q->control.WaitMessages(timeout_ms); }, 0);
}
int zdx_quillon_notify_fd(const zdx_quillon* q) {
  return q->control.NotifyFd();
}
char* zdx_quillon_get_job_error_desc(const zdx_quillon* q) {
  return Guard([&] { return CopyString(q->control.JobErrorDesc(), false); }, nullptr);
}
int32_t zdx_quillon_get_job_error_code(const zdx_quillon* q) {
  // Uses the same ErrorNumber mapping as the process-wide code, so the two numbers can be
  // compared.
  return zdx::ErrorNumber(q->control.JobErrorCode());
}

int zdx_quillon_set_mp3_stereo_mode(zdx_quillon* q, int mode) {
  // The mode is passed on as given; 0 tells the host that the control did not take it.
  return q->control.SetMp3StereoMode(mode) ? 1 : 0;
}
int zdx_quillon_get_mp3_stereo_mode(const zdx_quillon* q) {
  return q->control.Mp3StereoMode();
}
void zdx_quillon_set_mp3_exact_rate(zdx_quillon* q, int exact) {
  q->control.SetMp3ExactRate(exact != 0);
}
int zdx_quillon_get_mp3_exact_rate(const zdx_quillon* q) {
  return q->control.Mp3ExactRate() ? 1 : 0;
}
int zdx_quillon_get_input_coding(const zdx_quillon* q, zdx_input_coding* coding) {
  if (!coding) return 0;
  return Guard([&] { return q->control.GetInputCoding(*coding) ? 1 : 0; }, 0);
}

int zdx_quillon_get_outcome(const zdx_quillon* q, zdx_outcome* outcome) {
  if (!outcome) return 0;
  return q->control.GetOutcome(*outcome) ? 1 : 0;
}
int zdx_quillon_analyze(zdx_quillon* q) {
  return Guard([&] { return q->control.Analyze() ? 1 : 0; }, 0);
}
int zdx_quillon_get_analysis(const zdx_quillon* q, zdx_analysis* analysis) {
  if (!analysis) return 0;
  return q->control.GetAnalysis(*analysis) ? 1 : 0;
}
void zdx_quillon_set_spectrogram_size(zdx_quillon* q, int32_t columns, int32_t rows) {
  q->control.SetSpectrogramSize(columns, rows);
}
int zdx_choose_mp3_bitrate(const zdx_analysis* analysis, int32_t source_kbps,
                           zdx_bitrate_choice* choice) {
  // Both structs are required: the first is read and the second written without further tests.
  if (!analysis || !choice) return 0;
  // Just silent and bandwidth_hz are taken from the analysis, so its other fields have no
  // influence on the choice. No control is involved, and a host may pass an analysis it stored
  // earlier.
  zdx::SBandVerdict verdict;
  verdict.bSilent = analysis->silent != 0;
  verdict.nBandwidthHz = analysis->bandwidth_hz;
  const zdx::SMp3RateChoice found = zdx::ChooseMp3Bitrate(verdict, source_kbps);
  *choice = {};
  // The whole struct was zeroed first, so a field not set here reads 0 and nothing the host left
  // in it survives.
  choice->kbps = found.nKbps;
  choice->reason = static_cast<int32_t>(found.reason);
  choice->lowpass_hz = found.nLowpassHz;
  return 1;
}
int32_t zdx_mp3_lowpass_hz(int32_t kbps) {
  return zdx::Mp3EncoderLowpassHz(kbps);
}
void zdx_quillon_set_reject_damaged(zdx_quillon* q, int reject) {
  q->control.SetRejectDamaged(reject != 0);
}
int zdx_quillon_get_reject_damaged(const zdx_quillon* q) {
  return q->control.RejectDamaged() ? 1 : 0;
}
void zdx_quillon_set_selection_frames(zdx_quillon* q, int64_t begin_frame, int64_t end_frame) {
  // Sets both ends in one call, unlike the millisecond setters, which change one end each.
  q->control.SetSelectionFrames(begin_frame, end_frame);
}
int zdx_quillon_copy_input(zdx_quillon* q) {
  return Guard([&] { return q->control.CopyInput() ? 1 : 0; }, 0);
}
void zdx_quillon_set_keep_dates(zdx_quillon* q, int keep) {
  q->control.SetKeepDates(keep != 0);
}
int zdx_quillon_get_keep_dates(const zdx_quillon* q) {
  return q->control.KeepDates() ? 1 : 0;
}
void zdx_quillon_set_replaygain(zdx_quillon* q, int on) {
  q->control.SetReplayGain(on != 0);
}
int zdx_quillon_get_replaygain(const zdx_quillon* q) {
  return q->control.ReplayGain() ? 1 : 0;
}
void zdx_quillon_set_gain_db(zdx_quillon* q, double db) {
  // Passed on unchecked; any limit on the gain is the control's to apply.
  q->control.SetGainDb(db);
}
double zdx_quillon_get_gain_db(const zdx_quillon* q) {
  return q->control.GainDb();
}
int zdx_quillon_measure_loudness(zdx_quillon* q, int32_t channels) {
  return Guard([&] { return q->control.MeasureLoudness(channels) ? 1 : 0; }, 0);
}
zdx_loudness* zdx_quillon_take_loudness(zdx_quillon* q) {
  // The control's pointer goes to the host uncopied, and an exception gives null.
  return Guard([&] { return q->control.TakeLoudness(); }, static_cast<zdx_loudness*>(nullptr));
}

}  // extern "C"
