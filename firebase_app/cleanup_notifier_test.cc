/*
 * Checks the two halves of CleanupNotifier: running cleanup functions and binding owners to
 * notifiers. For the first, each Item appends itself to a shared list when cleaned up and can
 * change the notifier from within its own cleanup, so the list shows both order and number of
 * calls. For the second, the tests look owners up with FindByOwner and watch the process-wide
 * table appear and vanish. That table is shared by all notifiers, so its existence depends on
 * which ones are alive and what they have bound.
 */
#include "firebase_app/cleanup_notifier.h"

#include <memory>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

using ::testing::ElementsAre;

// An object whose cleanup records itself and may change the notifier.
struct Item {
  CleanupNotifier* notifier = nullptr;
  // Must be set before the item is registered with CleanUpItem, which appends to this list without
  // a null check.
  std::vector<Item*>* cleaned = nullptr;
  bool unregister_self = false;
  Item* unregister_other = nullptr;
  Item* register_other = nullptr;
};

// Runs inside CleanupAll while the notifier's lock is held, so the calls back into the notifier
// below lock it again on the same thread.
void CleanUpItem(void* object) {
  Item* item = static_cast<Item*>(object);
  item->cleaned->push_back(item);
  if (item->unregister_self) item->notifier->UnregisterObject(item);
  if (item->unregister_other != nullptr) {
    item->notifier->UnregisterObject(item->unregister_other);
  }
  if (item->register_other != nullptr) {
    item->notifier->RegisterObject(item->register_other, &CleanUpItem);
  }
}

void CleanUpNothing(void*) {}

class CleanupNotifierTest : public ::testing::Test {
 protected:
  // items_[0] has the lowest address.
  void SetUp() override {
    for (Item& item : items_) {
      item.notifier = &notifier_;
      item.cleaned = &cleaned_;
    }
  }

  // Members are destroyed in reverse order, so the notifier goes last, after the items and the
  // list. Each test therefore calls CleanupAll itself, which leaves the destructor's own call with
  // nothing to do.
  CleanupNotifier notifier_;
  Item items_[4];
  std::vector<Item*> cleaned_;
};

TEST_F(CleanupNotifierTest, CleansUpInAddressOrderWhateverTheRegistration) {
  notifier_.RegisterObject(&items_[2], &CleanUpItem);
  notifier_.RegisterObject(&items_[0], &CleanUpItem);
  notifier_.RegisterObject(&items_[1], &CleanUpItem);
  notifier_.CleanupAll();
  EXPECT_THAT(cleaned_, ElementsAre(&items_[0], &items_[1], &items_[2]));
}

TEST_F(CleanupNotifierTest, RegisterReplacesAndUnregisterRemoves) {
  notifier_.RegisterObject(&items_[0], &CleanUpNothing);
  notifier_.RegisterObject(&items_[0], &CleanUpItem);
  notifier_.RegisterObject(&items_[1], &CleanUpItem);
  notifier_.UnregisterObject(&items_[1]);
  notifier_.UnregisterObject(&items_[3]);  // Never registered: no effect.
  notifier_.CleanupAll();
  EXPECT_THAT(cleaned_, ElementsAre(&items_[0]));
}

TEST_F(CleanupNotifierTest, CleanupFunctionsMayChangeTheNotifier) {
  items_[0].unregister_self = true;
  items_[1].unregister_other = &items_[2];  // Never cleaned up.
  items_[1].register_other = &items_[3];    // Cleaned up in this run.
  // Items 0 to 2 are registered. Item 0 removes itself, then item 1 removes item 2 and adds item
  // 3, which the same run still reaches: 0, 1, 3.
  for (int i = 0; i < 3; ++i) {
    notifier_.RegisterObject(&items_[i], &CleanUpItem);
  }
  notifier_.CleanupAll();
  EXPECT_THAT(cleaned_, ElementsAre(&items_[0], &items_[1], &items_[3]));
}

TEST_F(CleanupNotifierTest, OnlyTheFirstCleanupRuns) {
  notifier_.RegisterObject(&items_[0], &CleanUpItem);
  notifier_.CleanupAll();
  // Accepted into the map, but the second CleanupAll returns at once because the first has already
  // finished.
  notifier_.RegisterObject(&items_[1], &CleanUpItem);
  notifier_.CleanupAll();
  EXPECT_THAT(cleaned_, ElementsAre(&items_[0]));
}

TEST(CleanupNotifierDestructionTest, DestructionCleansUpOnce) {
  std::vector<Item*> cleaned;
  // Declared outside the block, like the list, because the notifier's destructor still calls
  // CleanUpItem on these items.
  Item items[2];
  {
    CleanupNotifier notifier;
    for (Item& item : items) {
      item.notifier = &notifier;
      item.cleaned = &cleaned;
      notifier.RegisterObject(&item, &CleanUpItem);
    }
  }
  EXPECT_THAT(cleaned, ElementsAre(&items[0], &items[1]));

  cleaned.clear();
  {
    CleanupNotifier notifier;
    items[0].notifier = &notifier;
    notifier.RegisterObject(&items[0], &CleanUpItem);
    // The destructor calls CleanupAll again at the end of this block. A single entry in the list
    // shows that the item was not cleaned up twice.
    notifier.CleanupAll();
  }
  EXPECT_THAT(cleaned, ElementsAre(&items[0]));
}

// These tests own every notifier of the test binary while they run, so the
// owner table's existence is theirs to observe.
TEST(CleanupNotifierOwnerTest, OwnerIsReboundToTheLastNotifier) {
  int owner = 0;
  // Held by pointer so that it can be destroyed while `second` is still alive.
  auto first = std::make_unique<CleanupNotifier>();
  CleanupNotifier second;
  EXPECT_EQ(CleanupNotifier::FindByOwner(&owner), nullptr);

  first->RegisterOwner(&owner);
  EXPECT_EQ(CleanupNotifier::FindByOwner(&owner), first.get());
  second.RegisterOwner(&owner);
  EXPECT_EQ(CleanupNotifier::FindByOwner(&owner), &second);

  // The first notifier no longer lists the owner, so its destruction leaves
  // the binding to the second alone.
  first.reset();
  EXPECT_EQ(CleanupNotifier::FindByOwner(&owner), &second);

  second.UnregisterOwner(&owner);
  EXPECT_EQ(CleanupNotifier::FindByOwner(&owner), nullptr);
  second.UnregisterOwner(&owner);  // Not bound: no effect.
}

TEST(CleanupNotifierOwnerTest, RegisteringTwiceListsTheOwnerOnce) {
  int owner = 0;
  int other_owner = 0;
  CleanupNotifier keeper;
  keeper.RegisterOwner(&other_owner);
  {
    CleanupNotifier notifier;
    notifier.RegisterOwner(&owner);
    // Finds the owner bound to this same notifier, takes it off the list and adds it back, so one
    // entry remains.
    notifier.RegisterOwner(&owner);
    notifier.UnregisterOwner(&owner);
    // Bind it again elsewhere: the destruction below must not unbind it.
    keeper.RegisterOwner(&owner);
  }
  EXPECT_EQ(CleanupNotifier::FindByOwner(&owner), &keeper);
}

TEST(CleanupNotifierOwnerTest, TableIsDeletedWhenTheLastOwnerGoes) {
  int owner_a = 0;
  int owner_b = 0;
  {
    CleanupNotifier a;
    // The constructor alone creates the table, before any owner is bound.
    EXPECT_TRUE(CleanupNotifier::OwnerTableExistsForTest());
    a.RegisterOwner(&owner_a);
    {
      CleanupNotifier b;
      b.RegisterOwner(&owner_b);
    }
    // b's destruction unbinds b's owner only; a still has one.
    EXPECT_TRUE(CleanupNotifier::OwnerTableExistsForTest());
    EXPECT_EQ(CleanupNotifier::FindByOwner(&owner_a), &a);
    EXPECT_EQ(CleanupNotifier::FindByOwner(&owner_b), nullptr);
  }
  // Destroying `a` removed the last binding, and an empty table is deleted.
  EXPECT_FALSE(CleanupNotifier::OwnerTableExistsForTest());
  EXPECT_EQ(CleanupNotifier::FindByOwner(&owner_a), nullptr);
}

TEST(CleanupNotifierOwnerTest, SurvivingNotifierCanBindAfterTheTableWent) {
  int owner_a = 0;
  int owner_b = 0;
  // Built first, so the table exists by now. It binds no owner yet, so it does not keep the table
  // alive when `a` goes.
  CleanupNotifier survivor;
  {
    CleanupNotifier a;
    a.RegisterOwner(&owner_a);
  }
  EXPECT_FALSE(CleanupNotifier::OwnerTableExistsForTest());
  // The table is gone at this point, so this call has to create it again before binding.
  survivor.RegisterOwner(&owner_b);
  EXPECT_EQ(CleanupNotifier::FindByOwner(&owner_b), &survivor);
}

TEST(CleanupNotifierOwnerTest, OwnersOfManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kOwnersPerThread = 200;
  // Sized once up front: the threads use the elements' addresses as owners, so the vector must not
  // reallocate.
  std::vector<int> owners(kThreads * kOwnersPerThread);
  CleanupNotifier notifiers[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread works on its own block of 200 owners, so the final binding does not depend on
    // timing. Thread 2 with i = 5, for example, uses owners[405]. `t` is captured by value because
    // the loop goes on changing it.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kOwnersPerThread; ++i) {
        int* owner = &owners[t * kOwnersPerThread + i];
        // Every owner is first bound to a neighbour's notifier, then moved.
        notifiers[(t + 1) % kThreads].RegisterOwner(owner);
        // Removes the owner from the neighbour's list while the neighbour's thread may be changing
        // that same list, which works only because both hold the table lock. For thread 3 the
        // neighbour is (3 + 1) % 4 = 0.
        notifiers[t].RegisterOwner(owner);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kOwnersPerThread; ++i) {
      ASSERT_EQ(CleanupNotifier::FindByOwner(&owners[t * kOwnersPerThread + i]),
                &notifiers[t]);
    }
  }
}

}  // namespace
}  // namespace firebase
