// Every output format through the control object: a real conversion on the worker thread, the
// result read back by ffmpeg and by our own decoders, the encoders' refusals as the host sees them,
// the capability queries, and the SMAF converter's complaint raised as an event on the host thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/last_error.h"
#include "tests/support/test_util.h"
#include "zendrafix/quillon.h"
#include "zendrafix/zendrafix.h"

namespace zdx {
namespace {

namespace fs = std::filesystem;
using test::MakeMusic;
using test::Pcm;
using test::ReadWav;
using test::TempDir;
using test::WriteWav;

// The fixture's input length in milliseconds. At 44100 Hz this makes 44100 * 2000 / 1000 = 88200
// frames, and the round-trip test measures both decoded durations against it.
constexpr int kInputMs = 2000;

// One callback as the host saw it. The thread id is kept so that a test can tell whether the call
// came from the pumping thread or from the worker.
struct Event {
  std::string strName;
  std::string strText;
  std::thread::id thread;
};

// Keeps the callbacks in arrival order so that tests can compare whole sequences. The list has no
// lock: it relies on events being delivered on the thread that pumps messages and later reads the
// list, which the SMAF complaint test checks explicitly.
class CRecorder : public IQuillonEvents {
 public:
  void OnConvertBegin() override { Add("ConvertBegin"); }
  void OnConvertEnd() override { Add("ConvertEnd"); }
  void OnConvertProgress(int32_t) override {
    // A run of progress reports becomes one entry, because their number is not fixed and would
    // break the exact comparisons of Names(). Begin, progress, progress, progress, end is stored
    // as three names. Progress that follows a different event starts a new entry.
    if (events.empty() || events.back().strName != "ConvertProgress") Add("ConvertProgress");
  }
  void OnConverterMessage(const char* pszCaption, const char* pszText) override {
    // Caption and text are joined with a bar so that a single string comparison covers both.
    Add("ConverterMessage", std::string(pszCaption) + "|" + pszText);
    strLastErrorDuringMessage = GetLastErrorDesc();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Event& e : events) names.push_back(e.strName);
    return names;
  }

  std::vector<Event> events;
  std::string strLastErrorDuringMessage;

 private:
  void Add(const char* pszName, std::string strText = {}) {
    // The id is taken inside the callback itself, so it names the thread that made the call,
    // whichever thread reads the list later.
    events.push_back({pszName, std::move(strText), std::this_thread::get_id()});
  }
};

// What ffmpeg makes of a file: its complaints while decoding it, and the decoded PCM.
struct FfmpegView {
  std::string strErrors;
  Pcm pcm;
};

// Runs ffmpeg twice on the same file: first into the null muxer to collect complaints, then into a
// 16-bit WAV that ReadWav can load. The second run must succeed; the first is judged by the caller
// through strErrors.
FfmpegView DecodeWithFfmpeg(const std::string& strPath, const TempDir& dir) {
  FfmpegView view;
  // With "-v error" ffmpeg prints errors only, so an empty strErrors means that it decoded the
  // whole file without complaint.
  test::RunCommand("ffmpeg -nostdin -v error -i '" + strPath + "' -f null -", &view.strErrors);
  // The name is the same on each call, so a test with many cases reuses one scratch file. The "-y"
  // below is needed for that: with "-nostdin" ffmpeg cannot ask and would refuse to overwrite.
  const std::string strWav = dir.File("ffmpeg.wav");
  std::string strOutput;
  EXPECT_EQ(test::RunCommand("ffmpeg -nostdin -v error -y -i '" + strPath +
                                 "' -c:a pcm_s16le -f wav '" + strWav + "'",
                             &strOutput),
            0)
      << strOutput;
  // The expectation above records a failure but does not return, so a missing WAV leaves pcm as
  // constructed instead of being opened.
  if (fs::exists(strWav)) view.pcm = ReadWav(strWav);
  return view;
}

// Gives each test its own folder, a two-second stereo input and a control already connected to the
// recorder. A test only has to name an output, start a conversion and pump.
class FormatsTest : public ::testing::Test {
 protected:
  FormatsTest() {
    m_strInput = m_dir.File("in.wav");
    WriteWav(m_strInput, MakeMusic(44100, 44100 * kInputMs / 1000, 2));
    m_pQuillon = std::make_unique<CQuillon>();
    m_pQuillon->Connect(&m_recorder);
    m_pQuillon->SetInputFile(m_strInput);
  }
  // Plays the host's message loop. Events reach the recorder from inside WaitMessages, so a test
  // must call this after a successful start before it looks at the end event or the finished file.
  // With no job running it returns at once.
  void PumpUntilIdle() {
    while (m_pQuillon->IsBusy()) m_pQuillon->WaitMessages(-1);
  }

  TempDir m_dir;
  std::string m_strInput;
  CRecorder m_recorder;
  // Declared last so that it is destroyed first: the control holds a pointer to m_recorder and
  // works on files in m_dir, and both must outlive it.
  std::unique_ptr<CQuillon> m_pQuillon;
};

TEST_F(FormatsTest, EveryOutputConvertsAndReadsBackCleanly) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  const struct {
    const char* pszFile;
    std::function<bool(CQuillon&)> start;
    int nRate;
    int nChannels;
    double fSlackMs;  // codec delay and padding ffmpeg leaves in
  } cases[] = {
      {"out.wav", [](CQuillon& q) { return q.ConvertToWav(16000, 1, 16); }, 16000, 1, 1},
      {"out.mp3", [](CQuillon& q) { return q.ConvertToMp3(44100, 2, 128, false); }, 44100, 2, 100},
      {"out.ogg", [](CQuillon& q) { return q.ConvertToOgg(22050, 1, 40); }, 22050, 1, 30},
      {"out.aac", [](CQuillon& q) { return q.ConvertToAac(32000, 1, 100); }, 32000, 1, 100},
      {"out.m4a", [](CQuillon& q) { return q.ConvertToMp4(48000, 2, 100); }, 48000, 2, 30},
      {"out.wma", [](CQuillon& q) { return q.ConvertToWma(22050, 1, 32, 0); }, 22050, 1, 120},
      {"out.amr", [](CQuillon& q) { return q.ConvertToAmr(4, 0); }, 8000, 1, 30},
      {"out.mmf", [](CQuillon& q) { return q.ConvertToMmf(11025, 1, 1); }, 11025, 1, 100},
      {"out.flac", [](CQuillon& q) { return q.ConvertToFlac(32000, 2, 24, 8); }, 32000, 2, 1},
      {"out.opus", [](CQuillon& q) { return q.ConvertToOpus(1, 64, true); }, 48000, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszFile);
    // One recorder serves all rows, and the sequence is compared exactly, so the previous row's
    // events have to go.
    m_recorder.events.clear();
    const std::string strOut = m_dir.File(c.pszFile);
    // Needed on each pass, since the previous row ended by making its own output the input in
    // order to read its duration.
    m_pQuillon->SetInputFile(m_strInput);
    m_pQuillon->SetOutputFile(strOut);
    // An assertion, not an expectation: without a running job the checks below would have nothing
    // to examine.
    ASSERT_TRUE(c.start(*m_pQuillon)) << m_pQuillon->LastErrorDesc();
    PumpUntilIdle();
    // The exact match also proves that no ConverterMessage was raised, which matters for the MMF
    // row.
    EXPECT_EQ(m_recorder.Names(),
              (std::vector<std::string>{"ConvertBegin", "ConvertProgress", "ConvertEnd"}));
    EXPECT_EQ(m_pQuillon->LastErrorCode(), EError::kOk) << m_pQuillon->LastErrorDesc();

    const FfmpegView view = DecodeWithFfmpeg(strOut, m_dir);
    EXPECT_EQ(view.strErrors, "");
    // The AMR and Opus starts are given no rate; their expected 8000 and 48000 Hz are the rates at
    // which those formats decode.
    EXPECT_EQ(view.pcm.nRate, c.nRate);
    EXPECT_EQ(view.pcm.nChannels, c.nChannels);
    // Frames, not samples, so the channel count does not matter: 32000 frames at 16000 Hz are 2000
    // ms. Dividing by the expected rate means that a wrong rate in the file shows up in the check
    // above and does not shift this one.
    const double fMs = 1000.0 * static_cast<double>(view.pcm.Frames()) / c.nRate;
    EXPECT_NEAR(fMs, kInputMs, c.fSlackMs);

    // Our own decoders read what we wrote (SMAF is an output only).
    if (fs::path(strOut).extension() != ".mmf") {
      m_pQuillon->SetInputFile(strOut);
      EXPECT_NEAR(m_pQuillon->Duration(), kInputMs, c.fSlackMs);
    }
  }
}

// Separates values refused at the start from values accepted after clamping. A refusal must return
// false, set its code, leave the control idle and raise no event; an accepted row must run to its
// end.
TEST_F(FormatsTest, EncoderRefusalsFailTheStartWithTheirCodeAndRaiseNothing) {
  const struct {
    const char* pszCase;
    const char* pszFile;
    std::function<bool(CQuillon&)> start;
    EError code;  // kOk: accepted (an out-of-range value the encoder clamps)
  } cases[] = {
      {"AMR mode 8", "a.amr", [](CQuillon& q) { return q.ConvertToAmr(8, 0); },
       EError::kEncodingParameters},
      {"AMR mode -1", "b.amr", [](CQuillon& q) { return q.ConvertToAmr(-1, 1); },
       EError::kEncodingParameters},
      {"WMA 100 kbit/s, not offered", "a.wma",
       [](CQuillon& q) { return q.ConvertToWma(44100, 2, 100, 0); }, EError::kConversionImpossible},
      {"WMA 127 kbit/s, a full 1000 bit/s off", "b.wma",
       [](CQuillon& q) { return q.ConvertToWma(44100, 2, 127, 0); }, EError::kConversionImpossible},
      {"WMA at 12000 Hz, not offered", "c.wma",
       [](CQuillon& q) { return q.ConvertToWma(12000, 1, 32, 0); }, EError::kConversionImpossible},
      {"WMA VBR as -1", "d.wma", [](CQuillon& q) { return q.ConvertToWma(44100, 2, 128, -1); },
       EError::kConversionImpossible},
      {"MMF ADPCM mono 24001 Hz", "a.mmf", [](CQuillon& q) { return q.ConvertToMmf(24001, 1, 1); },
       EError::kSourceFormat},
      {"MMF ADPCM mono 3999 Hz", "b.mmf", [](CQuillon& q) { return q.ConvertToMmf(3999, 1, 1); },
       EError::kSourceFormat},
      {"MMF ADPCM stereo 12001 Hz", "c.mmf",
       [](CQuillon& q) { return q.ConvertToMmf(12001, 2, 1); }, EError::kSourceFormat},
      {"MMF PCM stereo 8000 Hz", "d.mmf", [](CQuillon& q) { return q.ConvertToMmf(8000, 2, 0); },
       EError::kSourceFormat},
      {"Ogg three channels, refused by the control", "a.ogg",
       [](CQuillon& q) { return q.ConvertToOgg(44100, 3, 50); }, EError::kOutputChannels},
      {"Ogg quality 1000, clamped", "b.ogg",
       [](CQuillon& q) { return q.ConvertToOgg(44100, 2, 1000); }, EError::kOk},
      {"AAC quality 0, clamped", "a.aac", [](CQuillon& q) { return q.ConvertToAac(44100, 2, 0); },
       EError::kOk},
      {"MP4 quality 9999, clamped", "a.mp4",
       [](CQuillon& q) { return q.ConvertToMp4(44100, 1, 9999); }, EError::kOk},
      {"WMA 128 kbit/s offered at 44100 Hz mono", "e.wma",
       [](CQuillon& q) { return q.ConvertToWma(44100, 1, 128, 0); }, EError::kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    m_recorder.events.clear();
    m_pQuillon->SetOutputFile(m_dir.File(c.pszFile));
    EXPECT_EQ(c.start(*m_pQuillon), c.code == EError::kOk);
    // All rows share one control, so this also shows that an old code does not linger: the clamped
    // Ogg row expects kOk directly after the three-channel row left kOutputChannels.
    EXPECT_EQ(m_pQuillon->LastErrorCode(), c.code) << m_pQuillon->LastErrorDesc();
    if (c.code != EError::kOk) {
      EXPECT_FALSE(m_pQuillon->IsBusy());
      // Not even ConvertBegin may appear, so a host that sets up its display in that callback is
      // not left waiting for an end.
      EXPECT_TRUE(m_recorder.events.empty());
      continue;
    }
    PumpUntilIdle();
    EXPECT_EQ(m_recorder.Names().back(), "ConvertEnd");
    // A size floor only: it shows that the clamped setting produced output, while the decoding of
    // each format is checked in the round-trip test.
    EXPECT_GT(fs::file_size(m_dir.File(c.pszFile)), 1000u);
  }
}

TEST_F(FormatsTest, AmrDtxIsOnForAnyNonZeroArgument) {
  // A second of sound, then three of silence: with DTX the silence costs next to nothing.
  Pcm pcm = MakeMusic(8000, 8000, 1);
  // Mono, so one sample is one frame: 8000 samples grow to 32000, and the added 24000 are zeros.
  pcm.samples.resize(8000 * 4, 0.0f);
  // Overwrites the file that the control already has as its input, so the path need not be set
  // again.
  WriteWav(m_strInput, pcm);
  // Converts with the mode fixed at 7, so that only the DTX argument can change the size. The
  // argument is part of the file name, which keeps the plain and DTX outputs apart. Pumping has to
  // finish before the size is read.
  auto SizeWith = [&](int16_t bDTX) {
    const std::string strOut = m_dir.File("dtx" + std::to_string(bDTX) + ".amr");
    m_pQuillon->SetOutputFile(strOut);
    EXPECT_TRUE(m_pQuillon->ConvertToAmr(7, bDTX));
    PumpUntilIdle();
    return fs::file_size(strOut);
  };
  const auto nPlain = SizeWith(0);
  // Sound fills one second of four, so free silence would leave about a quarter of the plain size.
  // The limit of one half leaves room for the frames that DTX still writes.
  EXPECT_LT(SizeWith(2), nPlain / 2);
  // 2 has its lowest bit clear and -1 is negative, so equal sizes rule out a test for exactly 1,
  // for the low bit or for a positive value.
  EXPECT_EQ(SizeWith(2), SizeWith(-1));
}

TEST_F(FormatsTest, CapabilityQueriesAnswerTruthfullyAndTouchNothing) {
  // Present here: libavcodec's WMA codecs and the SMAF plug-ins installed beside the library.
  EXPECT_TRUE(m_pQuillon->CanDecodeWma());
  EXPECT_TRUE(m_pQuillon->CanEncodeWma());
  EXPECT_TRUE(m_pQuillon->CanEncodeMmf());

  // They leave the last error alone: it still tells of the failed start before them.
  m_pQuillon->SetInputFile(m_dir.File("in.xyz"));
  m_pQuillon->SetOutputFile(m_dir.File("out.mmf"));
  EXPECT_FALSE(m_pQuillon->ConvertToMmf(8000, 1, 1));
  ASSERT_EQ(m_pQuillon->LastErrorCode(), EError::kInputFile);
  // The answers are dropped on purpose: only the effect on the last error matters here.
  m_pQuillon->CanDecodeWma();
  m_pQuillon->CanEncodeWma();
  m_pQuillon->CanEncodeMmf();
  EXPECT_EQ(m_pQuillon->LastErrorCode(), EError::kInputFile);

  // Pointed at a folder without the plug-ins (or with half of them), MMF is unavailable and a
  // conversion to it fails with the missing library's code.
  TempDir empty, half;
  // Links just one plug-in into the second folder, so that it gets past the check that fails for
  // the empty one and stops at the next.
  fs::create_symlink(fs::path(ZDX_BINARY_DIR) / "lib/zendrafix/plugins/wscma5.so",
                     half.Path() / "wscma5.so");
  // The empty folder lacks both plug-ins yet reports kSmafLibraryMissing, so that one takes
  // precedence; kSmafConverterMissing appears once the linked plug-in is found.
  const struct {
    const TempDir* pDir;
    EError code;
  } folders[] = {{&empty, EError::kSmafLibraryMissing}, {&half, EError::kSmafConverterMissing}};
  // Back to a readable input, otherwise the starts below could fail with kInputFile and hide the
  // plug-in codes.
  m_pQuillon->SetInputFile(m_strInput);
  for (const auto& f : folders) {
    SCOPED_TRACE(f.code);
    m_pQuillon->SetMmfConverterDirectory(f.pDir->Path().string());
    EXPECT_FALSE(m_pQuillon->CanEncodeMmf());
    EXPECT_FALSE(m_pQuillon->ConvertToMmf(8000, 1, 1));
    EXPECT_EQ(m_pQuillon->LastErrorCode(), f.code);
  }
  // After this call the plug-ins are found again on the same control, so a failed lookup is not
  // remembered for good.
  m_pQuillon->SetMmfConverterDirectory("");
  EXPECT_TRUE(m_pQuillon->CanEncodeMmf());

  // While a conversion runs they answer without disturbing it.
  m_pQuillon->SetOutputFile(m_dir.File("busy.ogg"));
  ASSERT_TRUE(m_pQuillon->ConvertToOgg(44100, 2, 50));
  EXPECT_TRUE(m_pQuillon->CanDecodeWma());
  EXPECT_TRUE(m_pQuillon->CanEncodeWma());
  EXPECT_TRUE(m_pQuillon->CanEncodeMmf());
  // Checked before any pumping: the three queries have neither ended the job nor replaced it.
  EXPECT_TRUE(m_pQuillon->IsBusy());
  PumpUntilIdle();
  EXPECT_EQ(m_recorder.Names().back(), "ConvertEnd");
  EXPECT_EQ(m_pQuillon->LastErrorCode(), EError::kOk);
}

TEST_F(FormatsTest, TheSmafConvertersComplaintIsAnEventOnTheHostThread) {
  // The bundled converter writes 4000, 8000, 11025 and 22050 Hz ADPCM only; the encoder accepts
  // more, so these reach the converter and come back as its status text.
  const struct {
    int32_t nRate;
    int16_t bADPCM;
    const char* pszText;
  } cases[] = {
      {12000, 1, "Invalid Sampling Frequency.\r\n"},
      {8000, 0, "Invalid value in ulDllMode.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    m_recorder.events.clear();
    const std::string strOut = m_dir.File("refused.mmf");
    m_pQuillon->SetOutputFile(strOut);
    // The start has to succeed, because 12000 Hz mono ADPCM lies within the range the encoder
    // accepts. The refusal comes later, from the converter on the worker thread.
    ASSERT_TRUE(m_pQuillon->ConvertToMmf(c.nRate, 1, c.bADPCM));
    PumpUntilIdle();
    EXPECT_EQ(m_recorder.Names(), (std::vector<std::string>{"ConvertBegin", "ConvertProgress",
                                                            "ConverterMessage", "ConvertEnd"}));
    // The complaint originates on the worker, so equal ids show that it was handed over to the
    // pumping thread before being raised.
    for (const Event& e : m_recorder.events) EXPECT_EQ(e.thread, std::this_thread::get_id());
    // Index 2 is the message's place in the sequence above, which holds only because progress
    // reports are folded into one entry.
    EXPECT_EQ(m_recorder.events[2].strText, std::string("MMF Encoding Error|") + c.pszText);
    // The job itself ends normally, with nothing written.
    EXPECT_EQ(m_pQuillon->LastErrorCode(), EError::kOk);
    EXPECT_FALSE(fs::exists(strOut)) << "no output takes the name";
  }
}

// Destroys the control with a job under way and no message pumped, the case where a worker waiting
// for the host to take its complaint could block the destructor forever.
TEST_F(FormatsTest, DestroyingTheControlWhileTheConverterComplainsDoesNotHang) {
  m_pQuillon->SetOutputFile(m_dir.File("refused.mmf"));
  ASSERT_TRUE(m_pQuillon->ConvertToMmf(12000, 1, 1));
  m_pQuillon.reset();  // the worker's complaint is answered, not raised
  // Nothing was pumped, so neither the message nor the end was delivered, and destruction raises
  // neither. The recorder is still alive to be read because only the control was reset.
  EXPECT_EQ(m_recorder.Names(), std::vector<std::string>{"ConvertBegin"});
}

TEST(FormatsCApi, ConvertsQueriesAndPassesTheConverterMessage) {
  TempDir dir;
  WriteWav(dir.File("in.wav"), MakeMusic(22050, 22050, 1));
  // Lambdas without captures are needed to convert to C function pointers, so the callbacks reach
  // this state through user_data. It must stay alive until the control is destroyed at the end.
  struct Seen {
    int nEnd = 0;
    std::string strMessage;
  } seen;
  // The initialiser fills the whole structure, so only the callbacks this test needs are set
  // afterwards.
  zdx_quillon_callbacks callbacks = ZDX_QUILLON_CALLBACKS_INIT;
  callbacks.user_data = &seen;
  callbacks.on_convert_end = [](void* p) { ++static_cast<Seen*>(p)->nEnd; };
  callbacks.on_converter_message = [](void* p, const char* pszCaption, const char* pszText) {
    static_cast<Seen*>(p)->strMessage = std::string(pszCaption) + "|" + pszText;
  };
  zdx_quillon* q = zdx_quillon_create();
  ASSERT_NE(q, nullptr);
  zdx_quillon_set_callbacks(q, &callbacks);
  EXPECT_EQ(zdx_quillon_can_decode_wma(q), 1);
  EXPECT_EQ(zdx_quillon_can_encode_wma(q), 1);
  EXPECT_EQ(zdx_quillon_can_encode_mmf(q), 1);
  zdx_quillon_set_input_file(q, dir.File("in.wav").c_str());

  const struct {
    const char* pszFile;
    std::function<int(zdx_quillon*)> start;
  } starts[] = {
      {"c.ogg", [](zdx_quillon* p) { return zdx_quillon_convert_to_ogg(p, 22050, 1, 50); }},
      {"c.amr", [](zdx_quillon* p) { return zdx_quillon_convert_to_amr(p, 7, 0); }},
      {"c.aac", [](zdx_quillon* p) { return zdx_quillon_convert_to_aac(p, 22050, 1, 100); }},
      {"c.mp4", [](zdx_quillon* p) { return zdx_quillon_convert_to_mp4(p, 22050, 1, 100); }},
      {"c.wma", [](zdx_quillon* p) { return zdx_quillon_convert_to_wma(p, 22050, 1, 32, 0); }},
      {"c.mmf", [](zdx_quillon* p) { return zdx_quillon_convert_to_mmf(p, 8000, 1, 1); }},
  };
  for (const auto& s : starts) {
    SCOPED_TRACE(s.pszFile);
    zdx_quillon_set_output_file(q, dir.File(s.pszFile).c_str());
    ASSERT_EQ(s.start(q), 1);
    while (zdx_quillon_is_busy(q)) zdx_quillon_wait_messages(q, -1);
    EXPECT_GT(fs::file_size(dir.File(s.pszFile)), 100u);
  }
  // One end for each of the six rows. It is counted before the refused conversion below, which
  // starts a job of its own.
  EXPECT_EQ(seen.nEnd, 6);
  // The MMF row uses 8000 Hz ADPCM, a rate the bundled converter writes, so no complaint is due
  // yet.
  EXPECT_EQ(seen.strMessage, "");

  zdx_quillon_set_output_file(q, dir.File("refused.mmf").c_str());
  ASSERT_EQ(zdx_quillon_convert_to_mmf(q, 12000, 1, 1), 1);
  while (zdx_quillon_is_busy(q)) zdx_quillon_wait_messages(q, -1);
  EXPECT_EQ(seen.strMessage, "MMF Encoding Error|Invalid Sampling Frequency.\r\n");

  // The folder is never created, which the query must report as 0, just as for a folder without
  // plug-ins.
  zdx_quillon_set_mmf_converter_directory(q, dir.File("nowhere").c_str());
  EXPECT_EQ(zdx_quillon_can_encode_mmf(q), 0);
  zdx_quillon_destroy(q);
}

// The output table as hosts see it, and the C API's one start call: every format converts with its
// own defaults, and the lookups by name, alias and path agree with the table.
TEST(OutputFormatTable, LookupsAndTheGenericStartCoverEveryRow) {
  TempDir dir;
  const std::string strInput = dir.File("in.wav");
  WriteWav(strInput, MakeMusic(22050, 22050, 2));

  const struct {
    const char* pszLookup;
    const char* pszName;  // null: nothing matches
  } lookups[] = {{"MP3", "mp3"},   {"m4a", "mp4"}, {"mp4", "mp4"}, {".mp3", nullptr},
                 {"ape", nullptr}, {"", nullptr},  {"wav", "wav"}};
  // Names match without regard to case and aliases lead to their main row, so "m4a" gives "mp4". A
  // leading dot is not stripped, so ".mp3" finds nothing.
  for (const auto& l : lookups) {
    const zdx_output_format* pFormat = zdx_output_format_find(l.pszLookup);
    // A dash takes the place of null on both sides, since a std::string must not be built from a
    // null pointer.
    EXPECT_EQ(std::string(pFormat ? pFormat->name : "-"), l.pszName ? l.pszName : "-")
        << l.pszLookup;
  }
  // The dot in the folder name is passed over and the extension's case ignored, so ".M4A" decides.
  EXPECT_STREQ(zdx_output_format_for_path("/music/a.b/Song.M4A")->name, "mp4");
  // Only the last path component counts: the file "song" has no extension, even though its folder
  // ends in ".mp3".
  EXPECT_EQ(zdx_output_format_for_path("/music/a.mp3/song"), nullptr);
  // Valid indexes run from 0 to count - 1; the first one past the end gives null.
  EXPECT_EQ(zdx_output_format_at(zdx_output_format_count()), nullptr);

  zdx_quillon* q = zdx_quillon_create();
  zdx_quillon_set_input_file(q, strInput.c_str());
  zdx_input_info info;
  ASSERT_EQ(zdx_quillon_get_input_info(q, &info), 1);
  EXPECT_STREQ(info.format, "wav");
  EXPECT_EQ(info.samples_per_sec, 22050);
  EXPECT_EQ(info.channels, 2);
  // 22050 frames at 22050 Hz, exactly one second.
  EXPECT_EQ(info.duration_ms, 1000);

  for (int i = 0; i < zdx_output_format_count(); ++i) {
    const zdx_output_format& format = *zdx_output_format_at(i);
    SCOPED_TRACE(format.name);
    // Compares addresses, so the lookup must return this very table row. A name shared by two rows
    // would fail here for the second.
    EXPECT_EQ(zdx_output_format_find(format.name), &format);
    EXPECT_NE(format.display_name, nullptr);
    // The extensions field may list several, separated by spaces. The calls below cut at the first
    // space to keep the first extension; with a single one, find returns npos and substr keeps the
    // whole path.
    const std::string strOut = dir.File(std::string("out") + format.extensions);
    EXPECT_EQ(zdx_output_format_for_path(strOut.substr(0, strOut.find(' ')).c_str()), &format);
    zdx_quillon_set_output_file(q, strOut.substr(0, strOut.find(' ')).c_str());
    ASSERT_EQ(zdx_quillon_convert(q, format.name, nullptr), 1) << GetLastErrorDesc();
    while (zdx_quillon_is_busy(q)) zdx_quillon_wait_messages(q, -1);

    // Read back what the library reads (not MMF): the format's default rate and channels.
    zdx_quillon_set_input_file(q, strOut.substr(0, strOut.find(' ')).c_str());
    zdx_input_info out;
    // A result of 0 skips the checks, which is how the MMF row passes through without being read
    // back.
    if (zdx_quillon_get_input_info(q, &out)) {
      EXPECT_EQ(out.samples_per_sec, format.defaults.samples_per_sec);
      EXPECT_EQ(out.channels, format.defaults.channels);
      // One tolerance serves all formats, so it is wide enough for the delay and padding of the
      // lossy ones.
      EXPECT_NEAR(out.duration_ms, 1000, 150);
    }
    // The read-back made the output the input, so the source has to be restored before the next
    // row.
    zdx_quillon_set_input_file(q, strInput.c_str());
  }
  // The table has no "ape" row, as the lookups above showed, so the start is refused before any
  // job exists.
  EXPECT_EQ(zdx_quillon_convert(q, "ape", nullptr), 0);
  EXPECT_EQ(zdx_quillon_get_last_error_code(), ZDX_ERROR_NO_ENCODER);
  zdx_quillon_destroy(q);
}

}  // namespace
}  // namespace zdx
