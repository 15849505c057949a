// Copyright 2026 The Wrenfold Authors

#include "client/annotation_list.h"

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/annotation.h"
#include "client/wrenfold_info.h"
#include "gtest/gtest.h"

namespace wrenfold {
namespace {

// The walk runs from the head sentinel's link up to the tail sentinel, so an empty list yields an
// empty vector and neither sentinel appears.
std::vector<Annotation*> Contents(AnnotationList* list) {
  return std::vector<Annotation*>(list->begin(), list->end());
}

TEST(AnnotationList, AddsAtTheFrontOnce) {
  AnnotationList list;
  EXPECT_TRUE(Contents(&list).empty());

  char value[4] = {};
  Annotation a(Annotation::Type::kString, "a", value);
  Annotation b(Annotation::UserDefinedType(3), "b", value);
  list.Add(&a);
  list.Add(&b);
  // a's link is no longer null, so Add's compare-exchange fails and the list is left unchanged.
  list.Add(&a);  // already in: adding again would make a cycle
  // Newest first: b was added after a, so it leads.
  EXPECT_EQ(Contents(&list), (std::vector<Annotation*>{&b, &a}));
  // UserDefinedType adds its argument to 0x8000, so 3 gives 0x8003.
  EXPECT_EQ(b.type(), static_cast<Annotation::Type>(0x8003));

  // Another list does not take an annotation that is in one already.
  AnnotationList other;
  // a's link already points into the first list, so this Add refuses it and the other list stays
  // empty.
  other.Add(&a);
  EXPECT_TRUE(Contents(&other).empty());
}

TEST(AnnotationList, ConcurrentAddsKeepEveryAnnotationOnce) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  AnnotationList list;
  char value[1] = {};
  std::vector<std::unique_ptr<Annotation>> annotations;
  for (int i = 0; i < kThreads * kPerThread; ++i) {
    annotations.push_back(
        std::make_unique<Annotation>(Annotation::Type::kString, "x", value));
  }

  // Every thread adds every annotation; each must end up in the list once.
  std::vector<std::thread> threads;
  // Four threads each offer all 800 annotations. For each annotation, only the thread whose
  // compare-exchange wins from null links it.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (auto& annotation : annotations) {
        list.Add(annotation.get());
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::vector<Annotation*> contents = Contents(&list);
  // A matching count plus no adjacent equal pointers after sorting shows that each annotation is
  // listed exactly once.
  ASSERT_EQ(contents.size(), annotations.size());
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(std::adjacent_find(contents.begin(), contents.end()),
            contents.end());
}

TEST(Annotation, JoinsTheRegisteredListWhenFirstSet) {
  // Register stores the list in the process info, so the Get inside SetSize finds it.
  AnnotationList* list = AnnotationList::Register();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(AnnotationList::Register(), list);
  EXPECT_EQ(WrenfoldInfo::GetWrenfoldInfo()->annotations_list(), list);

  // Static storage, because the registered list is never freed and keeps this node linked after
  // the test returns.
  static StringAnnotation<8> annotation("#TEST# joins");
  EXPECT_FALSE(annotation.is_set());
  // The 25-byte string is cut to MaxSize 8, giving "a value ". This first non-zero set links the
  // annotation at the front of the list.
  annotation.Set("a value longer than eight");
  EXPECT_EQ(annotation.value(), "a value ");
  EXPECT_EQ(annotation.size(), 8u);
  EXPECT_EQ(*list->begin(), &annotation);

  annotation.Clear();
  EXPECT_FALSE(annotation.is_set());
  annotation.Set("again");
  // Clear only zeroes the size and keeps the link, so setting the annotation again adds no second
  // entry.
  EXPECT_EQ(std::count(list->begin(), list->end(), &annotation), 1);

  // A size beyond the limit is cut to it.
  static char big[Annotation::kValueMaxSize + 10];
  static Annotation large(Annotation::Type::kString, "#TEST# large", big);
  // A request of kValueMaxSize + 10 bytes stores kValueMaxSize.
  large.SetSize(sizeof(big));
  EXPECT_EQ(large.size(), Annotation::kValueMaxSize);
}

}  // namespace
}  // namespace wrenfold
