// Copyright 2026 The Wrenfold Authors

#include "util/thread/stoppable.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace wrenfold {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Records what happens to it in a log shared with the test.
class RecordingStoppable : public Stoppable {
 public:
  RecordingStoppable(std::string name, std::vector<std::string>* log)
      : name_(std::move(name)), log_(log) {}
  // Logging deletion lets the tests check that Stop() comes before delete; ScopedStoppable deletes
  // through a Stoppable pointer, which reaches this destructor virtually.
  ~RecordingStoppable() override { log_->push_back(name_ + " deleted"); }

  void Start() override { log_->push_back(name_ + " started"); }
  void Stop() override { log_->push_back(name_ + " stopped"); }

 private:
  std::string name_;
  // Not owned; declaring the log before the owner in each test keeps it alive past every deletion.
  std::vector<std::string>* log_;
};

TEST(ScopedStoppable, StopsBeforeDeletingOnDestruction) {
  std::vector<std::string> log;
  {
    ScopedStoppable owner(new RecordingStoppable("a", &log));
    owner->Start();
  }
  // This order shows the owner's destructor stops the worker before deleting it.
  EXPECT_THAT(log, ElementsAre("a started", "a stopped", "a deleted"));
}

TEST(ScopedStoppable, EmptyOwnerDoesNothing) {
  ScopedStoppable owner;
  EXPECT_FALSE(owner);
  EXPECT_EQ(owner.get(), nullptr);
  // With nothing held, old and the argument are both null, so reset() returns early without Stop()
  // or delete.
  owner.reset();
}

TEST(ScopedStoppable, ResetStopsAndDeletesThePreviousOne) {
  std::vector<std::string> log;
  ScopedStoppable owner(new RecordingStoppable("a", &log));
  auto* b = new RecordingStoppable("b", &log);
  owner.reset(b);
  EXPECT_EQ(owner.get(), b);
  EXPECT_THAT(log, ElementsAre("a stopped", "a deleted"));
  // Passing the held pointer returns at once; stopping and deleting b here would leave the owner
  // holding a freed pointer.
  owner.reset(b);  // the one already held: untouched
  EXPECT_THAT(log, ElementsAre("a stopped", "a deleted"));
  owner.reset();
  EXPECT_FALSE(owner);
  EXPECT_THAT(log, ElementsAre("a stopped", "a deleted", "b stopped",
                               "b deleted"));
}

TEST(ScopedStoppable, ReleaseHandsOverWithoutStopping) {
  std::vector<std::string> log;
  std::unique_ptr<Stoppable> released;
  {
    ScopedStoppable owner(new RecordingStoppable("a", &log));
    released.reset(owner.release());
    EXPECT_FALSE(owner);
  }
  // Nothing is logged, so release() skipped Stop() and the emptied owner's destructor did nothing.
  EXPECT_THAT(log, IsEmpty());
  released.reset();
  // Only deletion is logged, because nothing ever called Stop() on the released worker.
  EXPECT_THAT(log, ElementsAre("a deleted"));
}

}  // namespace
}  // namespace wrenfold
