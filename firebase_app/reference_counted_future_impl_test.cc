/*
 * Exercises the future API from its public side, covering references, callbacks, last-result
 * proxies, handle ids, misuse reports, teardown and thread races. The single-threaded tests follow
 * one pattern: allocate a future, attach recording callbacks or counted data, complete or destroy
 * it, then compare an ordered event list or a deletion count. Lifetimes are read indirectly, from
 * a handle turning invalid, from g_deleted_ints, or from the use count of a shared_ptr captured by
 * a callback. Tests that destroy the API themselves stand outside the fixture, and the two race
 * tests at the end join their threads before they read shared results.
 */
#include "firebase_app/reference_counted_future_impl.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "firebase_app/log_capture_for_test.h"
#include "firebase_app/semaphore.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Entry = ScopedLogCapture::Entry;

// kSlotCount sizes the API and is also the first index out of range, which the proxy test uses.
enum { kSlotFetch, kSlotStore, kSlotCount };

// Records callback runs and user-data deletions by name.
struct Recorder {
  // Has no lock, so only callbacks that run on the test's own thread may write here.
  std::vector<std::string> events;
};

// The user data of a recorded callback. The API sees it as a bare pointer, so the Tag and its
// Recorder must outlive the registration.
struct Tag {
  Recorder* recorder;
  std::string name;
};

// Writes the status as a number, so the run of a callback "a" on a completed future reads "run a
// status 0".
void RecordRun(const Future& future, void* user_data) {
  Tag* tag = static_cast<Tag*>(user_data);
  tag->recorder->events.push_back("run " + tag->name + " status " +
                                  std::to_string(future.status()));
}

// Logs the deletion but frees nothing, since the test owns the Tag. A second deletion would
// therefore show up as an extra event instead of touching freed memory.
void RecordDelete(void* user_data) {
  Tag* tag = static_cast<Tag*>(user_data);
  tag->recorder->events.push_back("delete " + tag->name);
}

// Global because a DeleteFn receives only the object and has no room for a counter of its own.
// Tests without the fixture must reset it themselves.
int g_deleted_ints = 0;
// Takes only ints made with new. Stack variables in these tests are paired with a null deleter or
// with none.
void DeleteInt(void* data) {
  ++g_deleted_ints;
  delete static_cast<int*>(data);
}

// Gives each test a new two-slot API, so handle ids start at 1 and both slots are empty.
class FutureImplTest : public ::testing::Test {
 protected:
  void SetUp() override { g_deleted_ints = 0; }

  // Each Tag is allocated on its own, so the pointer given to the API stays valid when tags_ grows
  // and moves its elements.
  Tag* NewTag(const char* name) {
    tags_.push_back(std::unique_ptr<Tag>(new Tag{&recorder_, name}));
    return tags_.back().get();
  }

  // Returns the API's handle unchanged. It is empty both when the callback ran at once and when
  // the future was unknown, so tests look at the events to tell the two apart.
  CompletionCallbackHandle AddRecording(ReferenceCountedFutureImpl* api,
                                        const FutureHandle& handle,
                                        const char* name,
                                        bool single_completion = false) {
    return api->AddCompletionCallback(handle, &RecordRun, NewTag(name),
                                      &RecordDelete, single_completion);
  }

  // Declared first and so destroyed last, after the tags and the recorder. A fixture test must
  // therefore have its recorded callbacks run, replaced or removed before it ends.
  ReferenceCountedFutureImpl api_{kSlotCount};
  Recorder recorder_;
  std::vector<std::unique_ptr<Tag>> tags_;
};

TEST_F(FutureImplTest, CompleteWithNullMessageReadsEmptyText) {
  int* data = new int(42);
  FutureHandle handle = api_.Alloc(kSlotFetch, data, &DeleteInt);
  Future future(&api_, handle);
  EXPECT_NE(handle.id(), 0u);
  EXPECT_EQ(future.status(), kFutureStatusPending);
  // The data is already stored, but a pending future does not show it; the same pointer appears
  // after Complete.
  EXPECT_EQ(future.result_void(), nullptr);

  api_.Complete(handle, 0, nullptr);
  EXPECT_EQ(future.status(), kFutureStatusComplete);
  EXPECT_EQ(future.error(), 0);
  EXPECT_EQ(future.error_message(), "");
  EXPECT_EQ(future.result_void(), data);

  // The slot still holds it: releasing this Future destroys nothing.
  future.Release();
  EXPECT_EQ(api_.GetFutureStatus(handle), kFutureStatusComplete);
  EXPECT_EQ(g_deleted_ints, 0);
}

TEST_F(FutureImplTest, ReleasedHandleIsInvalid) {
  // With -1 no slot holds the future. Once Complete has dropped the operation's reference, the
  // Future below is the last holder and its Release destroys the int.
  FutureHandle handle = api_.Alloc(-1, new int(7), &DeleteInt);
  Future future(&api_, handle);
  api_.Complete(handle, 3, "test failure");
  EXPECT_EQ(future.error(), 3);
  EXPECT_EQ(future.error_message(), "test failure");
  future.Release();

  EXPECT_EQ(g_deleted_ints, 1);
  EXPECT_EQ(api_.GetFutureStatus(handle), kFutureStatusInvalid);
  // An unknown handle reads as error -1 with a fixed text, so it cannot be mistaken for success,
  // which is 0 here.
  EXPECT_EQ(api_.GetFutureError(handle), -1);
  EXPECT_EQ(api_.GetFutureErrorMessage(handle), "Invalid Future");
  EXPECT_EQ(api_.GetFutureResult(handle), nullptr);
  // A released Future is empty and reads alike.
  EXPECT_EQ(future.status(), kFutureStatusInvalid);
  EXPECT_EQ(future.error_message(), "Invalid Future");
  EXPECT_EQ(future.api(), nullptr);
  // Unknown handles are ignored by every other operation.
  api_.ReferenceFuture(handle);
  api_.ReleaseFuture(handle);
  api_.Complete(handle, 0, nullptr);
  // The empty handle alone could also mean that the callback ran at once; the empty event list
  // below rules that out.
  EXPECT_EQ(AddRecording(&api_, handle, "late"), CompletionCallbackHandle());
  EXPECT_THAT(recorder_.events, IsEmpty());  // Dropped without its deleter.
}

TEST_F(FutureImplTest, PendingOperationKeepsItsFutureUntilComplete) {
  FutureHandle handle = api_.Alloc(-1, new int(1), &DeleteInt);
  { Future future(&api_, handle); }
  // The Future in the block above is gone, so only the reference Alloc took for the operation
  // keeps this alive.
  EXPECT_EQ(api_.GetFutureStatus(handle), kFutureStatusPending);
  EXPECT_FALSE(api_.IsSafeToDelete());
  api_.Complete(handle, 0, nullptr);  // Nobody holds it any more.
  EXPECT_EQ(api_.GetFutureStatus(handle), kFutureStatusInvalid);
  EXPECT_EQ(g_deleted_ints, 1);
  EXPECT_TRUE(api_.IsSafeToDelete());

  FutureHandle abandoned = api_.Alloc(-1, new int(2), &DeleteInt);
  // Still pending and so still referenced by its operation; a forced release does not wait for
  // that reference.
  api_.ForceReleaseFuture(abandoned);
  EXPECT_EQ(api_.GetFutureStatus(abandoned), kFutureStatusInvalid);
  EXPECT_EQ(g_deleted_ints, 2);
}

TEST_F(FutureImplTest, CopiesHoldTheirOwnReference) {
  FutureHandle handle = api_.Alloc(-1);
  Future first(&api_, handle);
  // Completing first drops the operation's reference, so from here on the copies alone decide how
  // long the future lives.
  api_.Complete(handle, 0, nullptr);
  Future second(first);
  Future third;
  third = second;
  // Self-assignment must leave the count at 3. If it lost a reference, the two releases below
  // would bring the count to 0 and the status check on third would fail.
  third = third;
  first.Release();
  // Assigning an empty Future gives up the old reference: 3 holders, 2 after first.Release(), 1
  // after this line, and 0 after third.Release().
  second = Future();
  EXPECT_EQ(third.status(), kFutureStatusComplete);
  EXPECT_EQ(third.GetHandle(), handle);
  third.Release();
  EXPECT_EQ(api_.GetFutureStatus(handle), kFutureStatusInvalid);
}

TEST_F(FutureImplTest, CallbackOnCompletedFutureRunsAtOnce) {
  FutureHandle handle = api_.Alloc(-1);
  Future future(&api_, handle);
  api_.Complete(handle, 0, nullptr);
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran_on;
  CompletionCallbackHandle result = api_.AddCompletionCallbackLambda(
      handle, [&ran_on](const Future&) { ran_on = std::this_thread::get_id(); },
      false);
  EXPECT_EQ(ran_on, caller);
  // Nothing is left to remove once the callback has run, so no handle is given out.
  EXPECT_EQ(result, CompletionCallbackHandle());
  EXPECT_EQ(AddRecording(&api_, handle, "a"), CompletionCallbackHandle());
  EXPECT_THAT(recorder_.events, ElementsAre("run a status 0", "delete a"));
}

TEST_F(FutureImplTest, ListCallbacksRunInOrderAfterTheSingleOne) {
  FutureHandle handle = api_.Alloc(-1);
  Future future(&api_, handle);
  CompletionCallbackHandle first = AddRecording(&api_, handle, "first");
  EXPECT_NE(first, CompletionCallbackHandle());
  AddRecording(&api_, handle, "second");
  // Added last but run first: the single-completion callback has a place of its own ahead of the
  // list.
  AddRecording(&api_, handle, "single", true);
  api_.Complete(handle, 0, nullptr);
  EXPECT_THAT(
      recorder_.events,
      ElementsAre("run single status 0", "delete single", "run first status 0",
                  "delete first", "run second status 0", "delete second"));
  // Each callback ran once and no longer refers to the future.
  future.Release();
  // A callback still holding its reference after the run would keep this handle valid.
  EXPECT_EQ(api_.GetFutureStatus(handle), kFutureStatusInvalid);
}

TEST_F(FutureImplTest, SecondSingleCallbackReplacesTheFirst) {
  FutureHandle handle = api_.Alloc(-1);
  Future future(&api_, handle);
  AddRecording(&api_, handle, "old", true);
  AddRecording(&api_, handle, "new", true);
  // Replacement destroys the old user data at once, without waiting for completion and without
  // running the old callback.
  EXPECT_THAT(recorder_.events, ElementsAre("delete old"));
  api_.Complete(handle, 0, nullptr);
  EXPECT_THAT(recorder_.events,
              ElementsAre("delete old", "run new status 0", "delete new"));
}

TEST_F(FutureImplTest, RemovedCallbacksNeverRun) {
  FutureHandle handle = api_.Alloc(-1);
  Future future(&api_, handle);
  CompletionCallbackHandle single = AddRecording(&api_, handle, "single", true);
  CompletionCallbackHandle listed = AddRecording(&api_, handle, "listed");
  AddRecording(&api_, handle, "kept");
  auto token = std::make_shared<int>(0);
  CompletionCallbackHandle lambda = api_.AddCompletionCallbackLambda(
      handle, [token](const Future&) { ADD_FAILURE() << "removed lambda ran"; },
      false);
  // One count is the local token and one is the stored function object, so registration left no
  // further copy behind.
  EXPECT_EQ(token.use_count(), 2);
  api_.RemoveCompletionCallback(handle, single);
  api_.RemoveCompletionCallback(handle, listed);
  api_.RemoveCompletionCallback(handle, lambda);
  EXPECT_EQ(token.use_count(), 1);
  api_.RemoveCompletionCallback(handle, listed);  // Gone already: no effect.
  api_.Complete(handle, 0, nullptr);
  EXPECT_THAT(recorder_.events,
              ElementsAre("delete single", "delete listed", "run kept status 0",
                          "delete kept"));
  future.Release();
  // Removed callbacks must give back their references too; otherwise the future would still read
  // as complete here.
  EXPECT_EQ(api_.GetFutureStatus(handle), kFutureStatusInvalid);
}

TEST_F(FutureImplTest, FunctionObjectsAreDestroyedOnceDone) {
  auto token = std::make_shared<int>(0);
  int runs = 0;
  FutureHandle handle = api_.Alloc(-1);
  Future future(&api_, handle);
  api_.AddCompletionCallbackLambda(
      handle, [token, &runs](const Future&) { ++runs; }, false);
  EXPECT_EQ(token.use_count(), 2);
  api_.Complete(handle, 0, nullptr);
  EXPECT_EQ(runs, 1);
  // The function object is gone although the Future still holds the completed future, so captured
  // state does not live on with it.
  EXPECT_EQ(token.use_count(), 1);

  // Refused for an unknown handle: destroyed at once, never run.
  future.Release();
  EXPECT_EQ(api_.AddCompletionCallbackLambda(
                handle, [token, &runs](const Future&) { ++runs; }, false),
            CompletionCallbackHandle());
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(runs, 1);
}

TEST_F(FutureImplTest, CallbacksRunOutsideTheLockAndMayUseTheApi) {
  // No Future is made, so after Complete drops the operation's reference only the running callback
  // can keep the int alive.
  FutureHandle handle = api_.Alloc(-1, new int(5), &DeleteInt);
  bool checked = false;
  api_.AddCompletionCallbackLambda(
      handle,
      [this, handle, &checked](const Future& future) {
        EXPECT_TRUE(api_.IsRunningCallback());
        EXPECT_FALSE(api_.IsSafeToDelete());
        Future copy(future);
        EXPECT_EQ(copy.status(), kFutureStatusComplete);
        EXPECT_EQ(*static_cast<const int*>(copy.result_void()), 5);
        // Another thread can use the API meanwhile.
        std::thread other([this, handle] {
          EXPECT_EQ(api_.GetFutureStatus(handle), kFutureStatusComplete);
        });
        // Would never return if the lock were held around the callback. The mutex is recursive, so
        // calls from this thread would succeed either way and only a second thread can show the
        // difference.
        other.join();
        checked = true;
      },
      false);
  api_.Complete(handle, 0, nullptr);
  // Without this flag, a callback that was skipped would take its expectations with it and the
  // test would still pass.
  EXPECT_TRUE(checked);
  EXPECT_FALSE(api_.IsRunningCallback());
  EXPECT_TRUE(api_.IsSafeToDelete());
  EXPECT_EQ(g_deleted_ints, 1);  // Only the callback held it.
}

TEST_F(FutureImplTest, LastResultOfAPendingSlotIsAProxy) {
  int* data = new int(9);
  FutureHandle source = api_.Alloc(kSlotFetch, data, &DeleteInt);
  Future proxy = api_.LastResult(kSlotFetch);
  EXPECT_NE(proxy.GetHandle(), source);
  EXPECT_EQ(proxy.status(), kFutureStatusPending);
  // Recorded on both futures to fix the order: the proxy completes and runs its callbacks before
  // the source's own callbacks begin, though both were added while pending.
  AddRecording(&api_, proxy.GetHandle(), "proxy");
  AddRecording(&api_, source, "source");

  api_.Complete(source, 4, "test error");
  EXPECT_EQ(proxy.status(), kFutureStatusComplete);
  EXPECT_EQ(proxy.error(), 4);
  EXPECT_EQ(proxy.error_message(), "test error");
  // The proxy hands out the source's own pointer, not a copy, which is why it has to hold the
  // source.
  EXPECT_EQ(proxy.result_void(), data);
  EXPECT_THAT(recorder_.events,
              ElementsAre("run proxy status 0", "delete proxy",
                          "run source status 0", "delete source"));

  // Complete now: the slot's own future.
  EXPECT_EQ(api_.LastResult(kSlotFetch).GetHandle(), source);
  EXPECT_EQ(api_.LastResult(kSlotStore).api(), nullptr);
  EXPECT_EQ(api_.LastResult(kSlotCount).api(), nullptr);

  // Releasing the proxy drops its hold on the source: only the slot is left.
  EXPECT_TRUE(api_.IsReferencedExternally());
  // Saved first, because Release leaves the Future empty and its handle could not be looked up
  // afterwards.
  const FutureHandle proxy_handle = proxy.GetHandle();
  proxy.Release();
  EXPECT_EQ(api_.GetFutureStatus(proxy_handle), kFutureStatusInvalid);
  EXPECT_FALSE(api_.IsReferencedExternally());
  // A new allocation in the slot releases the old future and its data.
  api_.Alloc(kSlotFetch);
  EXPECT_EQ(api_.GetFutureStatus(source), kFutureStatusInvalid);
  // Proxy and source both exposed this int, yet it is deleted once, with the source.
  EXPECT_EQ(g_deleted_ints, 1);
}

TEST_F(FutureImplTest, ProxyReleasedEarlyStillCompletesAndGoes) {
  FutureHandle source = api_.Alloc(kSlotFetch);
  // The temporary Future dies at the end of this statement. The proxy stays because it is itself a
  // pending future, waiting for its source to complete.
  FutureHandle proxy_handle = api_.LastResult(kSlotFetch).GetHandle();
  EXPECT_EQ(api_.GetFutureStatus(proxy_handle), kFutureStatusPending);
  api_.Complete(source, 0, nullptr);
  EXPECT_EQ(api_.GetFutureStatus(proxy_handle), kFutureStatusInvalid);
  EXPECT_FALSE(api_.IsReferencedExternally());
}

TEST_F(FutureImplTest, ForceReleasedSourceTakesItsProxiesAlong) {
  FutureHandle source = api_.Alloc(kSlotFetch, new int(1), &DeleteInt);
  Future proxy = api_.LastResult(kSlotFetch);
  api_.ForceReleaseFuture(source);
  EXPECT_EQ(proxy.status(), kFutureStatusInvalid);
  // The proxy reads its result from the source's data, which is now deleted, so it must yield null
  // and not the old pointer.
  EXPECT_EQ(proxy.result_void(), nullptr);
  EXPECT_EQ(g_deleted_ints, 1);
}

TEST_F(FutureImplTest, HandleIdsWrapAroundSkippingZeroAndLiveIds) {
  constexpr FutureHandleId kLast = std::numeric_limits<FutureHandleId>::max();
  FutureHandle first = api_.Alloc(-1);
  ASSERT_EQ(first.id(), 1u);
  // From the largest id the counter wraps to 0, which is skipped. Id 1 still belongs to the
  // pending first future, so the next id given out is 2.
  api_.SetNextHandleIdForTest(kLast);
  EXPECT_EQ(api_.Alloc(-1).id(), kLast);
  EXPECT_EQ(api_.Alloc(-1).id(), 2u);  // 0 is never used, 1 is still live.
  EXPECT_EQ(api_.Alloc(-1).id(), 3u);
}

TEST_F(FutureImplTest, MisuseIsReportedAsAssertions) {
  // The capture lets execution go on after an assertion, so one test can collect several reports.
  ScopedLogCapture log;
  FutureHandle handle = api_.Alloc(-1);
  Future future(&api_, handle);
  api_.Complete(handle, 1, "test first");
  api_.Complete(handle, 2, "test second");
  // The second Complete must change nothing: error and message stay those of the first call.
  EXPECT_EQ(future.error(), 1);
  EXPECT_EQ(future.error_message(), "test first");

  int context = 0;
  api_.SetContextData(handle, &context, nullptr);
  api_.SetContextData(handle, nullptr, nullptr);  // Clearing is fine.
  int data = 0;
  FutureHandle no_deleter = api_.Alloc(-1, &data, nullptr);
  // Completing whatever the refused Alloc returned must not add a fourth entry to the log.
  api_.Complete(no_deleter, 0, nullptr);
  // The entries hold the text of the failed conditions, so rewording a condition in the
  // implementation means updating it here as well.
  EXPECT_THAT(
      log.entries(),
      ElementsAre(Entry{kLogLevelAssert,
                        "GetFutureStatus(handle) == kFutureStatusPending"},
                  Entry{kLogLevelAssert,
                        "(delete_context_data_fn != nullptr) || "
                        "(context_data == nullptr)"},
                  Entry{kLogLevelAssert, "data_delete_fn != nullptr"}));
}

TEST_F(FutureImplTest, ContextDataLivesWithTheFuture) {
  FutureHandle handle = api_.Alloc(-1);
  api_.SetContextData(handle, new int(1), &DeleteInt);
  api_.SetContextData(handle, new int(2), &DeleteInt);
  EXPECT_EQ(g_deleted_ints, 1);  // The replaced one.
  api_.Complete(handle, 0, nullptr);
  // Nothing holds the future after Complete, so it goes, and the second context int with it.
  EXPECT_EQ(g_deleted_ints, 2);
}

TEST(FutureApiDestructionTest, HeldFutureIsLeftEmptyWithoutWarning) {
  g_deleted_ints = 0;
  auto api = std::make_unique<ReferenceCountedFutureImpl>(kSlotCount);
  FutureHandle handle = api->Alloc(kSlotFetch, new int(1), &DeleteInt);
  Future held(api.get(), handle);
  Future slot_copy = api->LastResult(kSlotFetch);  // A proxy while pending.
  api->Complete(handle, 0, nullptr);
  // Starts after Complete, so only messages from the teardown are captured.
  ScopedLogCapture log;
  api.reset();
  EXPECT_THAT(log.entries(), IsEmpty());
  EXPECT_EQ(held.api(), nullptr);
  EXPECT_EQ(held.status(), kFutureStatusInvalid);
  EXPECT_EQ(slot_copy.api(), nullptr);
  EXPECT_EQ(g_deleted_ints, 1);
  held.Release();  // Still safe after the API is gone.
}

TEST(FutureApiDestructionTest, FutureKeptOnlyByACallbackIsReported) {
  Recorder recorder;
  // Lives on the stack, which works because RecordDelete does not free it. It is declared before
  // the API and so outlives it.
  Tag tag{&recorder, "orphan"};
  auto api = std::make_unique<ReferenceCountedFutureImpl>(kSlotCount);
  FutureHandle handle = api->Alloc(-1);
  api->AddCompletionCallback(handle, &RecordRun, &tag, &RecordDelete, false);
  // The pointer is cut to an unsigned before printing. With a 32-bit unsigned, an address of
  // 0x7F12ABCD1234 appears as 0xABCD1234.
  char expected[256];
  snprintf(expected, sizeof(expected),
           "Future with handle %d still exists though its backing API 0x%X "
           "is being deleted. Please call Future::Release() before deleting "
           "the backing API.",
           static_cast<int>(handle.id()),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(api.get())));
  ScopedLogCapture log;
  api.reset();
  EXPECT_THAT(log.entries(), ElementsAre(Entry{kLogLevelWarning, expected}));
  // The deleter ran during teardown but the callback did not, so there is no "run orphan" entry.
  EXPECT_THAT(recorder.events, ElementsAre("delete orphan"));
}

TEST(FutureApiDestructionTest, PendingProxyAndSourceGoQuietly) {
  auto api = std::make_unique<ReferenceCountedFutureImpl>(kSlotCount);
  FutureHandle source = api->Alloc(kSlotFetch, new int(1), &DeleteInt);
  Future proxy = api->LastResult(kSlotFetch);
  g_deleted_ints = 0;
  ScopedLogCapture log(kLogLevelError);  // Warnings expected; no assertions.
  api.reset();
  EXPECT_THAT(log.entries(), IsEmpty());
  EXPECT_EQ(proxy.api(), nullptr);
  // The source was never completed, and its data is still destroyed exactly once although the
  // proxy referred to it too.
  EXPECT_EQ(g_deleted_ints, 1);
  (void)source;
}

TEST(FutureApiTableTest, OneApiPerOwner) {
  int owner_a = 0;
  int owner_b = 0;
  ReferenceCountedFutureImpl* a = GetOrCreateFutureApi(&owner_a, 2);
  // The slot count matters only on creation; asking for 5 here returns the existing two-slot API.
  EXPECT_EQ(GetOrCreateFutureApi(&owner_a, 5), a);
  ReferenceCountedFutureImpl* b = GetOrCreateFutureApi(&owner_b, 1);
  EXPECT_NE(b, a);
  Future held(a, a->Alloc(1));
  DestroyFutureApi(&owner_a);
  EXPECT_EQ(held.api(), nullptr);
  DestroyFutureApi(&owner_a);  // No entry any more: nothing.
  ReferenceCountedFutureImpl* again = GetOrCreateFutureApi(&owner_a, 1);
  // Index 1 was valid in the old two-slot API and is out of range now, so an empty result shows
  // that the old one was not reused.
  EXPECT_EQ(again->LastResult(1).api(), nullptr);  // A fresh one-slot API.
  // The table is process-wide and keyed by the addresses of locals, so entries left behind would
  // outlast their owners.
  DestroyFutureApi(&owner_a);
  DestroyFutureApi(&owner_b);
}

// Completion on one thread races with callback registration, copies and
// last-result proxies on others: every callback runs exactly once and every
// function object is destroyed, whichever side wins. The completing thread
// starts once half the callbacks are in, so both sides overlap.
TEST(FutureThreadTest, CompletionRacesWithCallbackRegistration) {
  constexpr int kRounds = 25;
  constexpr int kCallbacksPerRound = 20;
  ReferenceCountedFutureImpl api(kSlotCount);
  std::atomic<int> runs{0};
  std::atomic<int> lambda_runs{0};
  auto token = std::make_shared<int>(0);
  for (int round = 0; round < kRounds; ++round) {
    // Uses the same slot each round, so the slot lets go of the previous round's future here.
    FutureHandle handle = api.Alloc(kSlotFetch);
    Future future(&api, handle);
    Semaphore half_added(0);
    std::thread completer([&] {
      half_added.Wait();
      api.Complete(handle, 0, nullptr);
    });
    std::thread reader([&] {
      for (int i = 0; i < kCallbacksPerRound; ++i) {
        // The copy and the proxy are made only to contend with completion. What they read depends
        // on timing, so the values are dropped.
        Future copy(future);
        copy.status();
        Future last = api.LastResult(kSlotFetch);
        last.error_message();
      }
    });
    for (int i = 0; i < kCallbacksPerRound; ++i) {
      if (i == kCallbacksPerRound / 2) half_added.Post();
      api.AddCompletionCallback(
          handle,
          [](const Future& result, void* counter) {
            EXPECT_EQ(result.status(), kFutureStatusComplete);
            static_cast<std::atomic<int>*>(counter)->fetch_add(1);
          },
          &runs, nullptr, false);
      // Every second one is a single-completion callback, which a later one
      // replaces if the future is still pending.
      api.AddCompletionCallbackLambda(
          handle, [&lambda_runs, token](const Future&) { ++lambda_runs; },
          i % 2 == 0);
    }
    // Callbacks added while pending run on this thread, so after the join they have finished and
    // the round's locals may go.
    completer.join();
    reader.join();
  }
  // List callbacks are never replaced, so the total is exact: 25 rounds of 20 make 500.
  EXPECT_EQ(runs.load(), kRounds * kCallbacksPerRound);
  // Only a lower bound holds. The 10 lambdas with odd i go into the list and run each round,
  // giving 250, while those with even i may be replaced before completion.
  EXPECT_GE(lambda_runs.load(), kRounds * kCallbacksPerRound / 2);
  EXPECT_EQ(token.use_count(), 1);  // Every function object was destroyed.
  EXPECT_FALSE(api.IsRunningCallback());
  EXPECT_TRUE(api.IsSafeToDelete());
  // The last round's future is still in its slot, which does not count as an external reference.
  EXPECT_FALSE(api.IsReferencedExternally());
}

// Completion on one thread races with additions on two others. A callback
// added while the future is pending runs on the completing thread; one added
// once it is complete runs on the adding thread before the call returns
// (its handle then comes back empty). Either way the callbacks of one future
// run one at a time, in the order in which each thread added them. They
// share a log without a lock of their own: TSan reports any overlap.
TEST(FutureThreadTest, CallbacksOfOneFutureRunOneAtATimeInOrder) {
  constexpr int kRounds = 50;
  constexpr int kCallbacksPerThread = 40;
  // Must exceed kCallbacksPerThread, so that a logged value tells which thread added it.
  constexpr int kSecondThreadBase = 1000;
  ReferenceCountedFutureImpl api(kSlotCount);
  for (int round = 0; round < kRounds; ++round) {
    FutureHandle handle = api.Alloc(-1);
    Future future(&api, handle);
    std::vector<int> log;  // Written by the callbacks only.
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> not_run_at_once{0};
    Semaphore half_added(0);
    auto add = [&](int base) {
      for (int i = 0; i < kCallbacksPerThread; ++i) {
        // Only the thread with base 0 posts, once, at i == 20; the completer waits for a single
        // post.
        if (base == 0 && i == kCallbacksPerThread / 2) half_added.Post();
        // Shared with the callback, because a callback added while pending may run on the
        // completing thread after this loop iteration has ended.
        auto ran_on = std::make_shared<std::thread::id>();
        CompletionCallbackHandle added = api.AddCompletionCallbackLambda(
            handle,
            [&log, &running, &overlaps, ran_on,
             value = base + i](const Future&) {
              // fetch_add returns the earlier value, so anything but 0 means another callback had
              // not finished yet.
              if (running.fetch_add(1) != 0) ++overlaps;
              log.push_back(value);
              std::this_thread::yield();  // Widens the window for overlaps.
              *ran_on = std::this_thread::get_id();
              running.fetch_sub(1);
            },
            false);
        // The order of the two checks matters. A non-empty handle means the completing thread may
        // be writing ran_on right now, so it is read only when the handle is empty and the
        // callback has already run.
        if (added == CompletionCallbackHandle() &&
            *ran_on != std::this_thread::get_id()) {
          ++not_run_at_once;
        }
      }
    };
    std::thread completer([&] {
      half_added.Wait();
      api.Complete(handle, 0, nullptr);
    });
    std::thread second([&] { add(kSecondThreadBase); });
    add(0);
    second.join();
    // After both joins no callback can still be appending, so the log can be read without a lock.
    completer.join();

    EXPECT_EQ(overlaps.load(), 0) << "round " << round;
    EXPECT_EQ(not_run_at_once.load(), 0) << "round " << round;
    // How the two threads interleave is left open, so the log is split before comparing: 0, 1000,
    // 1, 1001 becomes 0, 1 and 1000, 1001.
    std::vector<int> first_thread;
    std::vector<int> second_thread;
    for (int value : log) {
      (value < kSecondThreadBase ? first_thread : second_thread)
          .push_back(value);
    }
    std::vector<int> expected_first;
    std::vector<int> expected_second;
    for (int i = 0; i < kCallbacksPerThread; ++i) {
      expected_first.push_back(i);
      expected_second.push_back(kSecondThreadBase + i);
    }
    // Full equality also catches a callback that was lost or ran twice, not just one out of order.
    EXPECT_EQ(first_thread, expected_first) << "round " << round;
    EXPECT_EQ(second_thread, expected_second) << "round " << round;
  }
  EXPECT_FALSE(api.IsRunningCallback());
  EXPECT_TRUE(api.IsSafeToDelete());
}

// A callback that adds another to its own, completed future: the new one
// runs on the same thread right after it, not inside it.
TEST_F(FutureImplTest, CallbackAddedByACallbackRunsRightAfterIt) {
  FutureHandle handle = api_.Alloc(-1);
  Future future(&api_, handle);
  std::vector<std::string> events;
  api_.AddCompletionCallbackLambda(
      handle,
      [this, handle, &events](const Future&) {
        events.push_back("outer begins");
        // Here the empty handle comes back before the inner callback has run. The loop already
        // running on this thread picks it up after the outer one returns; waiting for it in here
        // would never end.
        EXPECT_EQ(
            api_.AddCompletionCallbackLambda(
                handle, [&events](const Future&) { events.push_back("inner"); },
                false),
            CompletionCallbackHandle());
        events.push_back("outer ends");
      },
      false);
  api_.Complete(handle, 0, nullptr);
  EXPECT_THAT(events, ElementsAre("outer begins", "outer ends", "inner"));
}

}  // namespace
}  // namespace firebase
