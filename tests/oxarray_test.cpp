// Tests of the growable array: growth policy, slot resets, reallocation, assignment, element
// access checks, rejected sizes and failures while a new buffer is filled.
#include "oxarray_i.h"

#include "oxbase.h"
#include "oxgc.h"
#include "oxsd.h"

#include "alloc_control.h"
#include "hook_recorder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

// Every instance the library uses, compiled whole.
template class OxArray<OxGcRGBAMaterial*, OxAllocator<OxGcRGBAMaterial*>>;
template class OxArray<OxGcRGBAColor*, OxAllocator<OxGcRGBAColor*>>;
template class OxArray<OxSdLightSource*, OxAllocator<OxSdLightSource*>>;
template class OxArray<OxString, OxAllocator<OxString>>;

// GoogleTest finds this by argument-dependent lookup, so it stands in the global namespace beside
// OxString and not in the unnamed one below.
void PrintTo(const OxString& text, std::ostream* out) {
  *out << '"' << text.c_str() << '"';
}

namespace {

// Both paths serve twice: to count the hook's reports per header, and in source_line to open that
// header, so they must be relative to the repository root.
const char* const kInlinePart = "util/protectedinterfaces/oxarray_i.h";
const char* const kOutOfLinePart = "util/protectedinterfaces/oxarray_t.h";
const unsigned int kMax = std::numeric_limits<unsigned int>::max();

/// Text of a line of a repository file, found from this file's place in the tree.
std::string source_line(const std::string& repository_path, int line) {
  // Everything before the last "tests/" is the root: "/work/tests/oxarray_test.cpp" gives
  // "/work/". A relative __FILE__ gives a path relative to the working directory.
  const std::string self = __FILE__;
  const std::string root = self.substr(0, self.rfind("tests/"));
  std::ifstream in(root + repository_path);
  std::string text;
  // Lines count from 1, as in __LINE__, so the loop leaves the wanted line in text. A file that
  // cannot be opened gives an empty text, and the search for the macro name then fails the test.
  for (int i = 0; i < line && std::getline(in, text); ++i) {
  }
  return text;
}

/// Distinct element values per element type. Pointees live as long as the fixture.
template <class T>
struct Elements;

template <>
struct Elements<OxGcRGBAColor*> {
  // Heap allocations that copying one element costs. The allocation failure tests derive the
  // expected number of failures from it.
  static const int copy_allocations = 0;
  // The addresses repeat after 16, so value(16) equals value(0). Tests that must tell values apart
  // stay below that index.
  OxGcRGBAColor* value(unsigned int i) { return &colors_[i % 16]; }
  OxGcRGBAColor colors_[16];
};

template <>
struct Elements<OxString> {
  // Long enough to live outside the string object, so that every copy allocates.
  static const int copy_allocations = 1;
  // Each call makes a new object, so a comparison with value(i) rests on the equality of strings,
  // where the color pointers compare by address.
  OxString value(unsigned int i) {
    return OxString(
        ("a value long enough to need storage of its own #" + std::to_string(i)).c_str());
  }
};

/// Buffer address, capacity, size and the contents of every slot of an array.
template <class T>
struct Snapshot {
  // Copies the whole capacity, not just the slots in use, so a change beyond the size shows too.
  // Without a buffer the range is null to null and the copy is empty. For strings these copies
  // allocate, so tests take the snapshot before they read an allocation counter.
  explicit Snapshot(const OxArray<T, OxAllocator<T>>& array)
      : data(array.data())
      , capacity(array.capacity())
      , size(array.size())
      , slots(array.data(), array.data() + array.capacity()) {}
  // Kept only to compare addresses; it is not owned and not read through.
  const T* data;
  unsigned int capacity;
  unsigned int size;
  std::vector<T> slots;
};

template <class T>
void expect_unchanged(const OxArray<T, OxAllocator<T>>& array, const Snapshot<T>& before) {
  EXPECT_EQ(array.data(), before.data);
  EXPECT_EQ(array.capacity(), before.capacity);
  EXPECT_EQ(array.size(), before.size);
  // Bounded by both capacities, so an array whose capacity has wrongly shrunk is reported above
  // without reads past its buffer.
  for (unsigned int i = 0; i < before.capacity && i < array.capacity(); ++i) {
    EXPECT_EQ(array.data()[i], before.slots[i]) << "slot " << i;
  }
}

template <class T>
bool in_buffer(const OxArray<T, OxAllocator<T>>& array, const T* p) {
  // std::less orders any two pointers, whereas the built-in < is unspecified for pointers into
  // different objects, which is the very case being asked about.
  const std::less<const T*> before;
  return array.data() != nullptr && !before(p, array.data()) &&
         before(p, array.data() + array.capacity());
}

template <class T>
class ArrayTest : public ::testing::Test {
protected:
  typedef OxArray<T, OxAllocator<T>> Array;

  // The typed tests are templates derived from this fixture, so they must reach its members
  // through this-> and its types through TestFixture.
  T value(unsigned int i) { return elements_.value(i); }

  /// Brings the array to size n by resize(n, true) and stores value(i) in slot i.
  void fill(Array& array, unsigned int n) {
    array.resize(n, true);
    for (unsigned int i = 0; i < n; ++i) {
      array[i] = value(i);
    }
  }

  /// Slots first to last - 1 hold value(i); the check reads the buffer, not operator[].
  void expect_values(const Array& array, unsigned int first, unsigned int last) {
    for (unsigned int i = first; i < last; ++i) {
      EXPECT_EQ(array.data()[i], value(i)) << "slot " << i;
    }
  }

  // T() is a null pointer for colors and an empty string for OxString. The range may run past the
  // size, up to the capacity.
  void expect_empty_slots(const Array& array, unsigned int first, unsigned int last) {
    for (unsigned int i = first; i < last; ++i) {
      EXPECT_EQ(array.data()[i], T()) << "slot " << i;
    }
  }

  /// Capacity and size as given, the fill values in slots 0 to `filled`, T() in the rest of
  /// the buffer.
  void expect_layout(const Array& array, unsigned int capacity, unsigned int size,
                     unsigned int filled) {
    // Size and filled differ when a resize has brought unwritten slots into use: (8, 6, 3) means
    // values in slots 0 to 2 and T() in slots 3 to 7, although slots 3 to 5 count as elements.
    EXPECT_EQ(array.capacity(), capacity);
    EXPECT_EQ(array.size(), size);
    expect_values(array, 0, filled);
    expect_empty_slots(array, filled, capacity);
  }

  Elements<T> elements_;
};

// One type whose copies never allocate and one whose copies each do, so the failure tests meet
// both a single point of failure and many.
typedef ::testing::Types<OxGcRGBAColor*, OxString> ElementTypes;
/// Names the typed cases after the element kind.
struct ElementName {
  template <class T>
  static std::string GetName(int) {
    return std::is_pointer<T>::value ? "Pointer" : "String";
  }
};
TYPED_TEST_SUITE(ArrayTest, ElementTypes, ElementName);

TYPED_TEST(ArrayTest, DefaultConstructedHasNoBufferAndAllocatesNothing) {
  // The total would also show a buffer made and freed again inside the block, which the live count
  // alone would miss.
  const std::size_t allocations = oxtest::total_allocations();
  const long live = oxtest::live_allocations();
  {
    const typename TestFixture::Array array;
    EXPECT_EQ(array.size(), 0u);
    EXPECT_EQ(array.capacity(), 0u);
    EXPECT_EQ(array.data(), nullptr);
  }
  EXPECT_EQ(oxtest::total_allocations(), allocations);
  EXPECT_EQ(oxtest::live_allocations(), live);
}

struct GrowthCase {
  const char* what;
  unsigned int capacity; // set up by a direct reallocation; 0 means no buffer
  unsigned int request;
  unsigned int expected_capacity;
};

// The request, not the old capacity, picks the rule. Below 64000 the capacity doubles, starting
// from 1, until it suffices: 3 becomes 6 for a request of 5. From 64000 on it grows by steps of
// 4096: 60000 becomes 64096 for 64000, and an empty array needs 16 steps, 65536.
const GrowthCase kGrowthCases[] = {
    {"nothing requested from empty", 0, 0, 0},
    {"one from empty", 0, 1, 1},
    {"three from empty", 0, 3, 4},
    {"five from empty", 0, 5, 8},
    {"two from one", 1, 2, 2},
    {"doubling from a capacity that is no power of two", 3, 5, 6},
    {"within the capacity", 8, 5, 8},
    {"doubling may pass the threshold", 40000, 63999, 80000},
    {"one below the threshold doubles", 0, 63999, 65536},
    {"the threshold itself steps", 0, 64000, 65536},
    {"the threshold from less than a step below", 60000, 64000, 64096},
    {"the threshold from one below", 63999, 64000, 68095},
    {"one more than the capacity", 65536, 65536 + 1, 65536 + 4096},
    {"exactly one step more", 65536, 65536 + 4096, 65536 + 4096},
    {"one beyond a step", 65536, 65536 + 4097, 65536 + 2 * 4096},
};

TYPED_TEST(ArrayTest, GrowthPolicy) {
  for (const GrowthCase& row : kGrowthCases) {
    SCOPED_TRACE(row.what);
    typename TestFixture::Array array;
    if (row.capacity > 0) {
      // reallocate takes the capacity literally and leaves the size at 0, which allows starting
      // points such as 3 that doubling from empty does not reach.
      array.reallocate(row.capacity, true);
    }
    array.resize(row.request, true);
    EXPECT_EQ(array.capacity(), row.expected_capacity);
    EXPECT_EQ(array.size(), row.request);
    EXPECT_EQ(array.data() == nullptr, row.expected_capacity == 0);
    // Checks the full capacity, since slots beyond the size must hold T() as well.
    this->expect_empty_slots(array, 0, array.capacity());
  }
}

TYPED_TEST(ArrayTest, GrowingWithinTheCapacityKeepsBufferAndElements) {
  typename TestFixture::Array array;
  // Room for 8 is made first, so neither the fill nor the resize to 6 replaces the buffer, and
  // preserve = false has nothing to drop.
  array.reallocate(8, true);
  this->fill(array, 3);
  const TypeParam* const first = &array[0];
  array.resize(6, false);
  EXPECT_EQ(array.data(), first);
  EXPECT_EQ(&array[0], first);
  this->expect_layout(array, 8, 6, 3);
}

TYPED_TEST(ArrayTest, ShrinkResetsLeavingSlotsAndKeepsCapacity) {
  typename TestFixture::Array array;
  this->fill(array, 5);
  const TypeParam* const buffer = array.data();
  // The fill of 5 gave capacity 8. Shrinking to 2 must overwrite slots 2 to 4 with T() at once,
  // not when they are next used.
  array.resize(2, true);
  EXPECT_EQ(array.size(), 2u);
  EXPECT_EQ(array.capacity(), 8u);
  EXPECT_EQ(array.data(), buffer);
  this->expect_values(array, 0, 2);
  this->expect_empty_slots(array, 2, 8);
  // Growing back within the capacity would bring the old values to light if the shrink had merely
  // lowered the size.
  array.resize(5, true);
  EXPECT_EQ(array.data(), buffer);
  EXPECT_EQ(array[2], TypeParam());
  EXPECT_EQ(array[3], TypeParam());
  EXPECT_EQ(array[4], TypeParam());
  this->expect_values(array, 0, 2);
}

TYPED_TEST(ArrayTest, PreserveMattersOnlyWhenTheBufferIsReplaced) {
  typename TestFixture::Array kept;
  this->fill(kept, 3);
  kept.resize(4, false); // within capacity 4: no new buffer, the elements stay
  this->expect_values(kept, 0, 3);

  typename TestFixture::Array dropped;
  this->fill(dropped, 3);
  // The fill of 3 gave capacity 4, so 5 needs a new buffer of 8. Without preserve all eight slots
  // are T(), though the size is 5.
  dropped.resize(5, false);
  this->expect_layout(dropped, 8, 5, 0);

  typename TestFixture::Array preserved;
  this->fill(preserved, 3);
  preserved.resize(5, true);
  EXPECT_EQ(preserved.capacity(), 8u);
  this->expect_values(preserved, 0, 3);
  this->expect_empty_slots(preserved, 3, 8);
}

TYPED_TEST(ArrayTest, ReallocationBelowTheSizeIsReportedOnceAndChangesNothing) {
  typename TestFixture::Array array;
  this->fill(array, 3);
  const Snapshot<TypeParam> before(array);
  oxtest::HookRecorder hook;
  array.reallocate(2, true);
  // An ASSERT, because the next checks read reports()[0], which does not exist if nothing was
  // reported.
  ASSERT_EQ(hook.reports().size(), 1u);
  EXPECT_EQ(hook.count(kOutOfLinePart), 1u);
  // Looks up the reported line in the header itself, so the test needs no fixed line number and
  // still shows that the report came from a kvt_report statement.
  EXPECT_NE(source_line(kOutOfLinePart, hook.reports()[0].second).find("kvt_report"),
            std::string::npos);
  expect_unchanged(array, before);
}

TYPED_TEST(ArrayTest, ReallocationMakesANewBufferAlsoForTheSameCapacity) {
  typename TestFixture::Array array;
  this->fill(array, 3);
  const TypeParam* const old_buffer = array.data();
  array.reallocate(4, true);
  // The addresses must differ because the old buffer still exists while its elements are copied
  // into the new one.
  EXPECT_NE(array.data(), old_buffer);
  this->expect_layout(array, 4, 3, 3);
}

TYPED_TEST(ArrayTest, ReallocationWithoutPreserveDropsElementsButKeepsTheSize) {
  typename TestFixture::Array array;
  this->fill(array, 3);
  // The capacity becomes exactly 6, with no rounding by the growth policy. The size stays 3 while
  // those three slots now hold T().
  array.reallocate(6, false);
  this->expect_layout(array, 6, 3, 0);
}

TYPED_TEST(ArrayTest, ReallocationToZeroOfAnEmptyArrayReleasesTheBuffer) {
  const long live = oxtest::live_allocations();
  typename TestFixture::Array array;
  array.reallocate(4, true);
  ASSERT_NE(array.data(), nullptr);
  // Allowed because the size is still 0: reallocate refuses only a capacity below the size, and
  // the earlier call set the capacity alone.
  array.reallocate(0, true);
  EXPECT_EQ(array.data(), nullptr);
  EXPECT_EQ(array.capacity(), 0u);
  EXPECT_EQ(array.size(), 0u);
  EXPECT_EQ(oxtest::live_allocations(), live);
}

TYPED_TEST(ArrayTest, SelfAssignmentChangesNothing) {
  typename TestFixture::Array array;
  this->fill(array, 5);
  const Snapshot<TypeParam> before(array);
  // Read after the snapshot, whose own copies would otherwise be counted.
  const std::size_t allocations = oxtest::total_allocations();
  typename TestFixture::Array& alias = array;
  array = alias;
  EXPECT_EQ(oxtest::total_allocations(), allocations);
  expect_unchanged(array, before);
}

TYPED_TEST(ArrayTest, SwapExchangesBuffersCapacitiesAndSizesWithoutAllocating) {
  typename TestFixture::Array five;
  this->fill(five, 5);
  typename TestFixture::Array empty;
  const Snapshot<TypeParam> before(five);
  const std::size_t allocations = oxtest::total_allocations();
  empty.swap(five);
  EXPECT_EQ(oxtest::total_allocations(), allocations);
  // The formerly empty array must match the snapshot of the other one down to the buffer address,
  // so the buffer moved and was not copied.
  expect_unchanged(empty, before);
  EXPECT_EQ(five.size(), 0u);
  EXPECT_EQ(five.capacity(), 0u);
  EXPECT_EQ(five.data(), nullptr);
}

TYPED_TEST(ArrayTest, AssigningFewerElementsKeepsTheCapacityAndResetsTheRest) {
  typename TestFixture::Array source;
  source.resize(3, true);
  for (unsigned int i = 0; i < 3; ++i) {
    // Values 10 to 12 differ from the 0 to 5 already in the target, so an element that was not
    // overwritten is noticed.
    source[i] = this->value(10 + i);
  }
  typename TestFixture::Array target;
  this->fill(target, 6);
  const TypeParam* const buffer = target.data();
  target = source;
  EXPECT_EQ(target.capacity(), 8u);
  EXPECT_EQ(target.size(), 3u);
  EXPECT_EQ(target.data(), buffer);
  for (unsigned int i = 0; i < 3; ++i) {
    EXPECT_EQ(target[i], this->value(10 + i));
  }
  // Slots 3 to 5 held values of the longer content; they must be reset although the buffer is
  // reused.
  this->expect_empty_slots(target, 3, 8);
}

TYPED_TEST(ArrayTest, AssignmentAndCopyTakeSizeAndElementsButNotTheCapacity) {
  typename TestFixture::Array source;
  // The spare room is large on purpose: a copy that took over the capacity would have 100, while
  // the growth policy applied to size 5 gives 8.
  source.reallocate(100, true);
  this->fill(source, 5);

  typename TestFixture::Array assigned;
  assigned = source;
  const typename TestFixture::Array copy(source);
  const typename TestFixture::Array* const results[] = {&assigned, &copy};
  for (const typename TestFixture::Array* array : results) {
    EXPECT_EQ(array->capacity(), 8u);
    EXPECT_EQ(array->size(), 5u);
    EXPECT_NE(array->data(), source.data());
    // For pointers the same addresses: both arrays point to the same objects.
    this->expect_values(*array, 0, 5);
    this->expect_empty_slots(*array, 5, 8);
  }
  this->expect_values(source, 0, 5);

  // Copying an array without a buffer must not make one.
  const typename TestFixture::Array empty;
  const typename TestFixture::Array copy_of_empty(empty);
  EXPECT_EQ(copy_of_empty.data(), nullptr);
  EXPECT_EQ(copy_of_empty.capacity(), 0u);
}

TYPED_TEST(ArrayTest, AccessOutOfRangeIsReportedAndStaysOffTheBuffer) {
  typename TestFixture::Array array;
  this->fill(array, 2);
  // The fill leaves capacity 2. Raising it to 4 gives slots 2 and 3 that exist but are not in use,
  // so indices 2 and 3 show that the check is against the size, not the capacity.
  array.reallocate(4, true);
  const Snapshot<TypeParam> before(array);
  typename TestFixture::Array no_buffer;
  oxtest::HookRecorder hook;

  // Below the capacity, at it, far beyond it, and on an array without a buffer.
  for (unsigned int index : {2u, 3u, 4u, kMax}) {
    SCOPED_TRACE(index);
    TypeParam& sink = array[index];
    EXPECT_FALSE(in_buffer(array, &sink));
    // Holds in every round although the round before wrote value(7) to its sink: what is stored
    // through a bad index must not come back at the next one.
    EXPECT_EQ(sink, TypeParam());
    sink = this->value(7);
  }
  EXPECT_EQ(no_buffer[0], TypeParam());
  // Four from the loop and one from the array without a buffer. It is an ASSERT since the reports
  // are indexed below.
  ASSERT_EQ(hook.count(kInlinePart), 5u);
  const int writing_line = hook.reports()[0].second;

  const typename TestFixture::Array& constant = array;
  for (unsigned int index : {2u, kMax}) {
    SCOPED_TRACE(index);
    const TypeParam& sink = constant[index];
    EXPECT_FALSE(in_buffer(array, &sink));
    EXPECT_EQ(sink, TypeParam());
  }
  // The const accesses add two, so reports 0 to 4 belong to the writing operator and 5 and 6 to
  // the reading one.
  ASSERT_EQ(hook.reports().size(), 7u);
  EXPECT_EQ(hook.count(kInlinePart), 7u);
  const int reading_line = hook.reports()[5].second;

  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(hook.reports()[i].second, writing_line);
  }
  EXPECT_EQ(hook.reports()[6].second, reading_line);
  // The const and the non-const operator each report from a line of their own, which tells the two
  // apart.
  EXPECT_NE(writing_line, reading_line);
  EXPECT_NE(source_line(kInlinePart, writing_line).find("kvt_report"), std::string::npos);
  EXPECT_NE(source_line(kInlinePart, reading_line).find("kvt_report"), std::string::npos);
  expect_unchanged(array, before);
}

TYPED_TEST(ArrayTest, AccessInRangeIsNotReported) {
  typename TestFixture::Array array;
  this->fill(array, 3);
  oxtest::HookRecorder hook;
  const typename TestFixture::Array& constant = array;
  // Index 2 is the last valid one for size 3, the neighbor of the first index that is reported.
  EXPECT_EQ(&array[2], array.data() + 2);
  EXPECT_EQ(&constant[0], array.data());
  EXPECT_TRUE(hook.reports().empty());
}

struct WrapCase {
  unsigned int capacity;
  unsigned int request;
};

TYPED_TEST(ArrayTest, GrowthBeyondThirtyTwoBitsIsRejectedAndChangesNothing) {
  // From empty, steps of 4096 reach 4294963200 and the next would be 2 to the 32nd, which wraps to
  // 0. So 4294963201 is the smallest request from empty that cannot be met, and kMax fails from
  // each of the other capacities too.
  const WrapCase cases[] = {{0, kMax}, {0, 4294963201u}, {3, kMax}, {65536, kMax}};
  for (const WrapCase& row : cases) {
    SCOPED_TRACE(row.request);
    typename TestFixture::Array array;
    if (row.capacity > 0) {
      array.reallocate(row.capacity, true);
      // Fills every slot and stays within the capacity just set, so the capacity remains 3 or
      // 65536 and is not recomputed.
      this->fill(array, row.capacity);
    }
    const Snapshot<TypeParam> before(array);
    const long live = oxtest::live_allocations();
    {
      const oxtest::HookRecorder hook; // its records are freed with it, before the count below
      // A rejected size is reported through the hook and not thrown, so the caller goes on with
      // the old array.
      EXPECT_NO_THROW(array.resize(row.request, true));
      EXPECT_EQ(hook.reports().size(), 1u);
      EXPECT_EQ(hook.count("util/protectedinterfaces/oxarray_t.h"), 1u);
    }
    EXPECT_EQ(oxtest::live_allocations(), live);
    expect_unchanged(array, before);
  }
}

TYPED_TEST(ArrayTest, FailedAllocationDuringGrowthLeavesTheArrayAsItWas) {
  typename TestFixture::Array array;
  this->fill(array, 5);
  const Snapshot<TypeParam> before(array);
  // The k-th allocation of the growth fails, for every k until the growth needs no more.
  int failures = 0;
  for (std::size_t k = 1; k < 100; ++k) {
    SCOPED_TRACE(k);
    const long live = oxtest::live_allocations();
    bool threw = false;
    bool fired = false;
    {
      // The block ends the induced failure before the expectations run, as those may allocate
      // themselves.
      const oxtest::ScopedAllocationFailure failure(k);
      try {
        array.resize(9, true);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      // Read while the failure object is still alive. It tells a growth that met the k-th
      // allocation from one that needed fewer.
      fired = oxtest::allocation_failure_fired();
    }
    // No failure fired, so the growth had fewer than k allocations and went through. Pointers get
    // here at k = 2, strings at k = 7; the bound of 100 only stops a loop that never would.
    if (!fired) {
      EXPECT_FALSE(threw);
      break;
    }
    ++failures;
    EXPECT_TRUE(threw);
    EXPECT_EQ(oxtest::live_allocations(), live);
    expect_unchanged(array, before);
  }
  // The buffer, then the copy of each of the five elements in use.
  EXPECT_EQ(failures, 1 + 5 * Elements<TypeParam>::copy_allocations);
  // The last round succeeded: 9 elements in a capacity doubled from 8 to 16, the five old values
  // kept.
  this->expect_layout(array, 16, 9, 5);
}

TYPED_TEST(ArrayTest, FailedAllocationDuringACopyLeaksNothing) {
  typename TestFixture::Array source;
  this->fill(source, 5);
  int failures = 0;
  for (std::size_t k = 1; k < 100; ++k) {
    SCOPED_TRACE(k);
    const long live = oxtest::live_allocations();
    bool fired = false;
    {
      const oxtest::ScopedAllocationFailure failure(k);
      try {
        const typename TestFixture::Array copy(source);
      } catch (const std::bad_alloc&) {
        ++failures;
      }
      fired = oxtest::allocation_failure_fired();
    }
    // Checked before the loop can end, so the round in which the copy succeeds and is destroyed
    // again is covered as well.
    EXPECT_EQ(oxtest::live_allocations(), live);
    if (!fired) {
      break;
    }
  }
  // The buffer, then each element assignment that needs storage.
  EXPECT_EQ(failures, 1 + 5 * Elements<TypeParam>::copy_allocations);
}

/// An element so large that some counts of it have more bytes than std::size_t holds.
struct HugeElement {
  // 2 to the 33rd bytes. Times kMax that is just under 2 to the 65th, beyond a 64-bit std::size_t.
  // No object of this type is made; only its size matters.
  char bytes[std::size_t(1) << 33];
};

TEST(ArrayByteCount, ProductBeyondSizeTIsRejected) {
  const std::size_t max = std::numeric_limits<std::size_t>::max();
  // Half the range rounded up, 2 to the 63rd with 64 bits: one such element fits, and two would
  // wrap to 0.
  const std::size_t huge = max / 2 + 1;
  EXPECT_TRUE(oxarray_detail::byte_count_fits(3, 8));
  EXPECT_TRUE(oxarray_detail::byte_count_fits(1, huge));
  // With 64-bit sizes kMax divides max exactly, as 2 to the 64th less 1 is kMax times (2 to the
  // 32nd plus 1). This product is the largest that fits, and one byte more per element fails
  // below.
  EXPECT_TRUE(oxarray_detail::byte_count_fits(kMax, max / kMax));
  EXPECT_FALSE(oxarray_detail::byte_count_fits(2, huge));
  EXPECT_FALSE(oxarray_detail::byte_count_fits(kMax, max / kMax + 1));
  // The allocator never hands operator new a wrapped size; it fails as an array new would.
  const long live = oxtest::live_allocations();
  EXPECT_THROW(OxAllocator<HugeElement>().allocate(kMax), std::bad_array_new_length);
  EXPECT_EQ(oxtest::live_allocations(), live);
}

/// A color that counts its destruction.
class CountedColor : public OxGcRGBAColor {
public:
  explicit CountedColor(int* destroyed)
      : destroyed_(destroyed) {}
  ~CountedColor() override { ++*destroyed_; }

private:
  // Not owned; the counter must outlive the color, whose destructor writes to it.
  int* destroyed_;
};

TEST(PointerArray, ShrinkingAndDestructionLeaveThePointeesAlone) {
  int destroyed = 0;
  std::vector<CountedColor*> colors;
  for (int i = 0; i < 5; ++i) {
    colors.push_back(new CountedColor(&destroyed));
  }
  {
    OxArray<OxGcRGBAColor*, OxAllocator<OxGcRGBAColor*>> array;
    array.resize(5, true);
    for (unsigned int i = 0; i < 5; ++i) {
      array[i] = colors[i];
    }
    // The slots are set to null and nothing is deleted: the array holds addresses, and the test
    // still owns the colors.
    array.resize(2, true);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(array.data()[2], nullptr);
    EXPECT_EQ(array.data()[4], nullptr);
    array.resize(5, true);
    EXPECT_EQ(array.capacity(), 8u);
    EXPECT_EQ(array[2], nullptr);
    EXPECT_EQ(array[3], nullptr);
    EXPECT_EQ(array[4], nullptr);
    EXPECT_EQ(array[1], colors[1]);
  }
  // The array is gone by now, so this covers its destructor as well as the shrink.
  EXPECT_EQ(destroyed, 0);
  for (CountedColor* color : colors) {
    delete color;
  }
  EXPECT_EQ(destroyed, 5);
}

/// An element whose copy constructor throws at an armed copy; counts the live objects.
class Fragile {
public:
  Fragile()
      : value_(0) {
    ++live_;
  }
  explicit Fragile(int value)
      : value_(value) {
    ++live_;
  }
  Fragile(const Fragile& other)
      : value_(other.value_) {
    // Armed with k, the k-th copy brings the counter to 0 and throws, which also disarms it. The
    // throw comes before ++live_ because no destructor runs for an object whose constructor threw;
    // counting it first would leave live_ one too high.
    if (copies_until_failure_ != 0 && --copies_until_failure_ == 0) {
      throw std::runtime_error("copy failed");
    }
    ++live_;
  }
  // Assignment neither counts nor throws, so storing through operator[] leaves both counters
  // alone.
  Fragile& operator=(const Fragile&) = default;
  ~Fragile() { --live_; }

  bool operator==(const Fragile& other) const { return value_ == other.value_; }
  friend void PrintTo(const Fragile& f, std::ostream* out) { *out << f.value_; }

  inline static int live_ = 0;
  inline static int copies_until_failure_ = 0; // the copy that throws, counted from 1; 0: none

private:
  int value_;
};

TEST(FragileArray, ThrowingElementCopyDuringReallocationLeavesTheArrayAsItWas) {
  OxArray<Fragile, OxAllocator<Fragile>> array;
  array.resize(3, true);
  for (unsigned int i = 0; i < 3; ++i) {
    array[i] = Fragile(static_cast<int>(i) + 1);
  }
  const Snapshot<Fragile> before(array);
  // Taken after the snapshot, which holds four live copies of its own, one for each slot of the
  // capacity.
  const int live_objects = Fragile::live_;
  // Growth to capacity 8 copies three elements, then T() into five slots: eight copies.
  int failures = 0;
  for (int k = 1; k < 20; ++k) {
    SCOPED_TRACE(k);
    const long live = oxtest::live_allocations();
    Fragile::copies_until_failure_ = k;
    bool threw = false;
    try {
      array.resize(5, true);
    } catch (const std::runtime_error&) {
      threw = true;
    }
    if (!threw) {
      break;
    }
    // Checked once the exception, which holds storage of its own, is gone.
    ++failures;
    EXPECT_EQ(Fragile::live_, live_objects);
    EXPECT_EQ(oxtest::live_allocations(), live);
    expect_unchanged(array, before);
  }
  // The round that succeeds, k = 9, makes eight copies and leaves the counter at 1, so the next
  // copy anywhere would throw without this reset.
  Fragile::copies_until_failure_ = 0;
  EXPECT_EQ(failures, 8);
  EXPECT_EQ(array.capacity(), 8u);
  EXPECT_EQ(array.size(), 5u);
  EXPECT_EQ(array[2], Fragile(3));
  EXPECT_EQ(array[3], Fragile());
}

typedef OxArray<OxString, OxAllocator<OxString>> StringArray;

/// Logs the calls that reach its overrides, then does what the array does.
class LoggingArray : public StringArray {
public:
  explicit LoggingArray(std::vector<std::string>* log)
      : log_(log) {}
  // The copy writes to the same log as its source, so an override reached while copying would show
  // there.
  LoggingArray(const LoggingArray& other)
      : StringArray(other)
      , log_(other.log_) {}
  LoggingArray& operator=(const LoggingArray& other) = default;

  void resize(unsigned int n, bool preserve) override {
    // Logged before the call is passed on, so a resize appears ahead of the reallocate it causes.
    log_->push_back("resize " + std::to_string(n) + (preserve ? " true" : " false"));
    StringArray::resize(n, preserve);
  }
  void reallocate(unsigned int capacity, bool preserve) override {
    log_->push_back("reallocate " + std::to_string(capacity) + (preserve ? " true" : " false"));
    StringArray::reallocate(capacity, preserve);
  }

private:
  std::vector<std::string>* log_; // not owned
};

StringArray five_strings() {
  StringArray array;
  array.resize(5, true);
  for (unsigned int i = 0; i < 5; ++i) {
    array[i] = OxString(std::to_string(i).c_str());
  }
  return array;
}

TEST(DerivedArray, AssignmentReachesTheOverridesOfResizeAndReallocate) {
  std::vector<std::string> log;
  LoggingArray target(&log);
  // Assigning through the base runs the template's own operator= and leaves log_ alone; the calls
  // it makes are virtual and still land in the overrides.
  StringArray& base = target;
  base = five_strings();
  // Assignment passes preserve = false, as every element in use is about to be overwritten. The
  // growth policy turns size 5 into capacity 8.
  const std::vector<std::string> expected = {"resize 5 false", "reallocate 8 false"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(target.size(), 5u);
  EXPECT_EQ(target[4], OxString("4"));
}

TEST(DerivedArray, ResizeReachesTheOverrideOfReallocate) {
  std::vector<std::string> log;
  LoggingArray target(&log);
  StringArray& base = target;
  base.resize(3, true);
  base.resize(2, true); // within the capacity: no reallocation
  // The preserve flag is handed on unchanged from resize to reallocate, and the size 3 has become
  // the capacity 4.
  const std::vector<std::string> expected = {"resize 3 true", "reallocate 4 true", "resize 2 true"};
  EXPECT_EQ(log, expected);
}

TEST(DerivedArray, SelfAssignmentCallsNoResize) {
  std::vector<std::string> log;
  LoggingArray target(&log);
  StringArray& base = target;
  base = five_strings();
  // Drops the entries of the assignment that filled the array, so what follows is due to the
  // self-assignment alone.
  log.clear();
  const StringArray& alias = target;
  base = alias;
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(target.size(), 5u);
}

TEST(DerivedArray, CopyConstructorUsesTheTemplatesOwnResize) {
  std::vector<std::string> log;
  LoggingArray source(&log);
  // The cast picks the template's assignment, since the class's own takes a LoggingArray and would
  // copy the log pointer too.
  static_cast<StringArray&>(source) = five_strings();
  log.clear();
  // While the base part is being constructed, virtual calls resolve to the template's own
  // versions. The overrides must not run then, because log_ is set only after the base is
  // complete.
  const LoggingArray copy(source);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(copy.capacity(), 8u);
  EXPECT_EQ(copy.size(), 5u);
  EXPECT_EQ(copy[0], OxString("0"));
  EXPECT_EQ(copy[4], OxString("4"));
}

} // namespace
