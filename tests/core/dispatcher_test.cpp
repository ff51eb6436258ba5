/*
 * Checks that work posted to an event loop from another thread runs in order on the loop's own
 * thread, and that scripted prompts answer without a user.
 */
#include "core/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/prompts.h"

using namespace qor;

// The tasks run inside RunUntil on this thread, so the plain vector needs no lock.
TEST(EventLoop, PostsFromWorkersRunInOrderOnTheOwner) {
  EventLoop loop;
  std::vector<int> ran;
  std::atomic<bool> sawMain{true};
  std::thread worker([&] {
    EXPECT_FALSE(loop.IsMainThread());
    for (int i = 0; i < 100; ++i)
      loop.Post([&, i] {
        ran.push_back(i);
        sawMain = sawMain && loop.IsMainThread();
      });
  });
  worker.join();
  EXPECT_TRUE(loop.RunUntil([&] { return ran.size() == 100; }, std::chrono::seconds(2)));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ran[i], i);
  EXPECT_TRUE(sawMain);
}

// A task posted before Quit still runs, even if both happen before Run starts.
TEST(EventLoop, RunEndsOnQuitFromAnotherThread) {
  EventLoop loop;
  int ran = 0;
  std::thread worker([&] {
    loop.Post([&] { ++ran; });
    loop.Quit();
  });
  loop.Run();
  worker.join();
  EXPECT_EQ(ran, 1);
}

// A pushed answer serves one question; later ones fall back to a default that depends on the
// buttons until SetDefaultAnswer replaces it.
TEST(ScriptedPrompts, AnswersFromQueueThenDefaults) {
  TScriptedPrompts p;
  p.PushAnswer(idNo);
  EXPECT_EQ(p.MessageBox("Stop?", "QOR", mbYesNo), idNo);
  EXPECT_EQ(p.MessageBox("Stop?", "QOR", mbYesNo), idYes);
  EXPECT_EQ(p.MessageBox("Note", "QOR", mbOK), idOK);
  p.SetDefaultAnswer(idCancel);
  EXPECT_EQ(p.MessageBox("Save?", "QOR", mbYesNoCancel), idCancel);
  ASSERT_EQ(p.Questions().size(), 4u);
  EXPECT_EQ(p.Questions()[0].text, "Stop?");
}
