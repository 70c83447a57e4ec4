// Conversions start on several threads at once: LAME's context creation fills shared tables, so
// it is serialised; each conversion must still come out whole.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/mp3_test_helpers.h"

namespace zdx {
namespace {

TEST(Mp3EncoderThreads, ConversionsStartingTogetherAllSucceed) {
  constexpr int kThreads = 4;
  test::TempDir dir;
  const test::Pcm source = test::MakeSines(44100, 22050, {440.0, 1000.0});
  std::vector<std::string> paths;
  for (int i = 0; i < kThreads; ++i) paths.push_back(dir.File("out" + std::to_string(i) + ".mp3"));

  std::atomic<int> nWaiting{kThreads};
  std::vector<char> results(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Line the threads up so their Open calls meet.
      nWaiting.fetch_sub(1);
      while (nWaiting.load() > 0) std::this_thread::yield();
      results[static_cast<size_t>(i)] =
          test::EncodeMp3(paths[static_cast<size_t>(i)], source, 128) ? 1 : 0;
    });
  for (std::thread& thread : threads) thread.join();

  const test::Pcm first = test::DecodeMp3(paths[0]);
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(results[static_cast<size_t>(i)]);
    const test::Pcm decoded = test::DecodeMp3(paths[static_cast<size_t>(i)]);
    EXPECT_EQ(decoded.Frames(), first.Frames());
    EXPECT_GT(test::SnrDb(source, decoded, test::BestOffset(source, decoded, 3000)), 20.0);
  }
}

}  // namespace
}  // namespace zdx
