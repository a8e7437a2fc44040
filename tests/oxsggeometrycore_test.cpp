// Geometry core and primitive holder: identifiers, sharing by reference counting, release order,
// the holder's count checks.
#include "oxsggeometrycore_i.h"
#include "oxsggeometrycoreprimitive_i.h"

#include "alloc_control.h"
#include "hook_recorder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

// Copying a holder would leave two owners of one primitive; copy assignment of a core or handle
// would share references without counting them; an implicit ident-to-core conversion would make
// silent temporary cores.
static_assert(!std::is_copy_constructible<OxSgGeometryCorePrimitive>::value, "");
static_assert(!std::is_copy_assignable<OxSgGeometryCorePrimitive>::value, "");
// A holder has to be given its primitive when it is made. Null is accepted, but has to be passed
// explicitly, as several tests below do.
static_assert(!std::is_default_constructible<OxSgGeometryCorePrimitive>::value, "");
static_assert(std::is_copy_constructible<OxSgGeometryCore>::value, "");
static_assert(!std::is_copy_assignable<OxSgGeometryCore>::value, "");
static_assert(std::is_default_constructible<OxSgGeometryCore>::value, "");
static_assert(!std::is_convertible<OxSgGeometryCoreIdent, OxSgGeometryCore>::value, "");
static_assert(!std::is_copy_assignable<OxSgRCHandle<OxGeObject>>::value, "");
// A handle does not turn into a raw pointer by itself, so code can't pass one by accident to
// something that deletes or keeps the object without counting it.
static_assert(!std::is_convertible<OxSgRCHandle<OxGeObject>, OxGeObject*>::value, "");

namespace {

// Reports from the holder's checks are compared with this exact text, so moving or renaming that
// source needs a matching change here.
const char* const kHolderSource = "src/oxsggeometrycoreprimitive.cpp";

/// Destructions and reference calls in the order they happened.
typedef std::vector<std::string> Log;

// Taking the argument as OxRCObj lets one helper read the count of geometries, holders and
// textures alike; for a texture the conversion moves to its second base. On a TracedGeometry the
// call would itself add an n_refs entry to the log, so tests comparing such logs leave it out.
int refs(const OxRCObj& object) {
  return object.n_refs();
}

/// An object of the platform class `Base` that logs its destruction under its name.
template <class Base>
class Logged : public Base {
public:
  // The log is borrowed and must outlive the object, since the destructor still writes to it.
  // Tests with a local log declare it before the cores and holders that can destroy logged
  // objects.
  Logged(Log* log, const std::string& name)
      : log_(log)
      , name_(name) {}
  // The entry is written in the derived destructor's body, hence before the destructor of Base
  // runs. Entries caused by that base destructor follow this one.
  ~Logged() override { log_->push_back(name_ + " destroyed"); }

protected:
  Log* log_;
  std::string name_;
};

typedef Logged<OxGeObject> LoggedGeometry;
typedef Logged<OxDaGaPrimitive> LoggedPrimitive;
/// Counted through its second base, unlike the geometry object and the holder.
typedef Logged<OxDaGlTextureAttrib> LoggedTexture;

/// Also logs every reference call it receives, then counts as OxGeObject does.
class TracedGeometry : public LoggedGeometry {
public:
  using LoggedGeometry::LoggedGeometry;
  // The method is const, yet it may append because log_ is a pointer to a log that is not const.
  // The qualified call below reaches the real counting and avoids calling this override again.
  void add_ref() const override {
    log_->push_back(name_ + ".add_ref");
    LoggedGeometry::add_ref();
  }
  void remove_ref() const override {
    log_->push_back(name_ + ".remove_ref");
    LoggedGeometry::remove_ref();
  }
  // Logging the read as well makes the whole release visible: remove_ref, then n_refs to see
  // whether zero was reached, then the destruction.
  int n_refs() const override {
    log_->push_back(name_ + ".n_refs");
    return LoggedGeometry::n_refs();
  }
};

/// A holder around a logged primitive named "<name> primitive"; logs before the holder's own
/// destructor destroys that primitive.
class LoggedHolder : public OxSgGeometryCorePrimitive {
public:
  // The holder becomes the owner of the new primitive. LoggedHolder(log, "a") therefore leaves two
  // entries when it dies, "a destroyed" and then "a primitive destroyed".
  LoggedHolder(Log* log, const std::string& name)
      : OxSgGeometryCorePrimitive(new LoggedPrimitive(log, name + " primitive"))
      , log_(log)
      , name_(name) {}
  ~LoggedHolder() override { log_->push_back(name_ + " destroyed"); }

private:
  Log* log_;
  std::string name_;
};

/// Every test here runs with a recording hook; in normal use nothing may reach it.
class GeometryCoreTest : public ::testing::Test {
protected:
  // TearDown runs after the locals of the test body are gone but before the fixture's members are,
  // so reports raised while cores and holders are being destroyed count here too.
  void TearDown() override { EXPECT_TRUE(hooks_.reports().empty()); }

  Log log_;
  oxtest::HookRecorder hooks_;
};

TEST_F(GeometryCoreTest, DefaultCoreAndItsCopyHoldNothing) {
  OxSgGeometryCore cores[2] = {}; // braces: the default constructor is not explicit
  for (OxSgGeometryCore& core : cores) {
    OxSgGeometryCore copy(core);
    for (OxSgGeometryCore* c : {&core, &copy}) {
      // Reading through a const reference as well as the plain pointer covers the getters on
      // constant and on changeable cores.
      const OxSgGeometryCore& constant = *c;
      EXPECT_EQ(c->get_ident().word0_, 0u);
      EXPECT_EQ(c->get_ident().word1_, 0u);
      EXPECT_EQ(c->get_geometry(), nullptr);
      EXPECT_EQ(constant.get_geometry(), nullptr);
      EXPECT_EQ(c->get_primitive(), nullptr);
      EXPECT_EQ(constant.get_primitive(), nullptr);
      EXPECT_EQ(constant.get_texture_attribs(), nullptr);
    }
  }
}

TEST_F(GeometryCoreTest, IdentifierKeepsBothWordsThroughCopies) {
  // The two words differ in each pair but the first, so swapped words would show: {1, 2} would
  // come back as {2, 1}. The pairs with high bits set would reveal a word that was narrowed.
  const OxSgGeometryCoreIdent idents[] = {
      {0u, 0u}, {1u, 2u}, {0xFFFFFFFFu, 0u}, {0u, 0xFFFFFFFFu}, {0x80000000u, 0x7FFFFFFFu}};
  for (const OxSgGeometryCoreIdent& ident : idents) {
    const OxSgGeometryCore core(ident);
    const OxSgGeometryCore copy(core);
    for (const OxSgGeometryCore* c : {&core, &copy}) {
      EXPECT_EQ(c->get_ident().word0_, ident.word0_);
      EXPECT_EQ(c->get_ident().word1_, ident.word1_);
    }
  }
}

TEST_F(GeometryCoreTest, ReplacementReleasesTheOldObjectBeforeTheNewGainsItsReference) {
  // A new object starts with no references. The core's first set_geometry takes the count from 0
  // to 1, and from then on the core's release can destroy it.
  TracedGeometry* a = new TracedGeometry(&log_, "a");
  TracedGeometry* b = new TracedGeometry(&log_, "b");
  OxSgGeometryCore core;

  core.set_geometry(a);
  EXPECT_EQ(log_, (Log{"a.add_ref"}));
  log_.clear();

  core.set_geometry(b);
  // The count of a goes from 1 to 0, is read as 0, and a is destroyed before b is touched. A
  // caller must therefore not pass a new object that is kept alive by the old one alone.
  EXPECT_EQ(log_, (Log{"a.remove_ref", "a.n_refs", "a destroyed", "b.add_ref"}));
  EXPECT_EQ(core.get_geometry(), b);
  log_.clear();

  core.set_geometry(b); // the only reference: must survive
  // An empty log shows that setting the held object makes no reference call at all. Releasing
  // first would take b from 1 to 0 and destroy it before it could be counted again.
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(core.get_geometry(), b);

  core.set_geometry(nullptr);
  EXPECT_EQ(log_, (Log{"b.remove_ref", "b.n_refs", "b destroyed"}));
  EXPECT_EQ(core.get_geometry(), nullptr);
  log_.clear();

  core.set_geometry(nullptr);
  EXPECT_TRUE(log_.empty());
}

TEST_F(GeometryCoreTest, ReleaseDestroysOnlyWhenTheLastReferenceGoes) {
  TracedGeometry* geometry = new TracedGeometry(&log_, "g");
  geometry->add_ref();
  geometry->add_ref();
  log_.clear();
  // Two references were taken by hand, so this release goes from 2 to 1 and stops after reading
  // the count. The next goes from 1 to 0 and destroys the object.
  oxsg_release(geometry);
  EXPECT_EQ(log_, (Log{"g.remove_ref", "g.n_refs"}));
  oxsg_release(geometry);
  EXPECT_EQ(log_, (Log{"g.remove_ref", "g.n_refs", "g.remove_ref", "g.n_refs", "g destroyed"}));
  // Counted through a base that is not the first, and given as a constant object.
  const LoggedTexture* texture = new LoggedTexture(&log_, "t");
  texture->add_ref();
  log_.clear();
  oxsg_release(texture);
  EXPECT_EQ(log_, (Log{"t destroyed"}));
  // Null is accepted and does nothing. The cast gives the argument a pointer type, which a bare
  // nullptr lacks.
  oxsg_release(static_cast<OxGeObject*>(nullptr));
  EXPECT_EQ(log_, (Log{"t destroyed"}));
}

TEST_F(GeometryCoreTest, DestructionGivesBackTextureThenHolderThenGeometry) {
  LoggedGeometry* geometry = new LoggedGeometry(&log_, "geometry");
  LoggedHolder* holder = new LoggedHolder(&log_, "holder");
  LoggedTexture* texture = new LoggedTexture(&log_, "texture");
  // The core is kept as a pointer to its base so that the final delete goes through OxSgCore. The
  // setters are reached by the cast on the next line.
  OxSgCore* core = new OxSgGeometryCore(OxSgGeometryCoreIdent{7u, 8u});
  OxSgGeometryCore* geometry_core = dynamic_cast<OxSgGeometryCore*>(core);
  ASSERT_NE(geometry_core, nullptr);
  geometry_core->set_geometry(geometry);
  geometry_core->set_primitive(holder);
  geometry_core->set_texture_attribs(texture);

  // Copying shares the three objects and adds one reference to each, 1 to 2; nothing is cloned.
  // Deleting the copy brings them back to 1, which is why the log stays empty until the original
  // goes.
  OxSgGeometryCore* copy = new OxSgGeometryCore(*geometry_core);
  EXPECT_EQ(refs(*geometry), 2);
  EXPECT_EQ(refs(*holder), 2);
  EXPECT_EQ(refs(*texture), 2);
  EXPECT_EQ(copy->get_geometry(), geometry);
  EXPECT_EQ(copy->get_primitive(), holder->get_primitive());
  EXPECT_EQ(copy->get_texture_attribs(), texture);
  EXPECT_EQ(copy->get_ident().word0_, 7u);
  EXPECT_EQ(copy->get_ident().word1_, 8u);

  delete copy;
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(refs(*geometry), 1);
  EXPECT_EQ(refs(*holder), 1);
  EXPECT_EQ(refs(*texture), 1);

  delete core; // through the base's virtual destructor
  // This fixes the release order as texture, holder, geometry, the reverse of the order in which
  // they were set above. The primitive comes right after its holder because the holder's
  // destructor destroys it.
  EXPECT_EQ(log_, (Log{"texture destroyed", "holder destroyed", "holder primitive destroyed",
                       "geometry destroyed"}));
}

TEST_F(GeometryCoreTest, DestructionDestroysOnlyObjectsWithoutOtherReferences) {
  LoggedGeometry* geometry = new LoggedGeometry(&log_, "geometry");
  LoggedHolder* holder = new LoggedHolder(&log_, "holder");
  LoggedTexture* texture = new LoggedTexture(&log_, "texture");
  // The keeper sits outside the inner block, so it still has its reference when the other core
  // dies. The holder then drops from 2 to 1 and stays, while the texture and the geometry drop
  // from 1 to 0.
  OxSgGeometryCore keeper;
  keeper.set_primitive(holder);
  {
    OxSgGeometryCore core;
    core.set_geometry(geometry);
    core.set_primitive(holder);
    core.set_texture_attribs(texture);
  }
  EXPECT_EQ(log_, (Log{"texture destroyed", "geometry destroyed"}));
  EXPECT_EQ(refs(*holder), 1);
  EXPECT_EQ(keeper.get_primitive(), holder->get_primitive());
}

TEST_F(GeometryCoreTest, TextureAttributesCountThroughTheirSecondBase) {
  LoggedTexture* texture = new LoggedTexture(&log_, "texture");
  // The point of this test: the counted part does not start at the object's address.
  ASSERT_NE(static_cast<const void*>(static_cast<const OxRCObj*>(texture)),
            static_cast<const void*>(texture));
  // Owning the cores through unique_ptr lets the test choose when each one dies, and so look at
  // the count between the two releases.
  std::unique_ptr<OxSgGeometryCore> first(new OxSgGeometryCore);
  first->set_texture_attribs(texture);
  EXPECT_EQ(refs(*texture), 1);
  std::unique_ptr<OxSgGeometryCore> second(new OxSgGeometryCore(*first));
  EXPECT_EQ(refs(*texture), 2);
  EXPECT_EQ(second->get_texture_attribs(), texture);
  // The original core goes first: the count drops from 2 to 1 and the copy alone keeps the
  // texture. Counting at the object's own address instead of at its OxRCObj part would touch the
  // wrong memory.
  first.reset();
  EXPECT_EQ(refs(*texture), 1);
  EXPECT_TRUE(log_.empty());
  second.reset();
  EXPECT_EQ(log_, (Log{"texture destroyed"}));
}

TEST_F(GeometryCoreTest, PrimitiveIsReachedThroughTheHolderOnly) {
  LoggedPrimitive* primitive = new LoggedPrimitive(&log_, "primitive");
  OxSgGeometryCore core;
  const OxSgGeometryCore& constant = core;

  // A holder without a primitive looks the same from outside as no holder at all: get_primitive
  // gives null in both cases.
  core.set_primitive(new OxSgGeometryCorePrimitive(nullptr));
  EXPECT_EQ(core.get_primitive(), nullptr);
  EXPECT_EQ(constant.get_primitive(), nullptr);

  core.set_primitive(new OxSgGeometryCorePrimitive(primitive));
  EXPECT_EQ(core.get_primitive(), primitive);
  EXPECT_EQ(constant.get_primitive(), primitive);

  // Dropping the holder takes its count from 1 to 0, and its destructor takes the primitive along.
  // The primitive is not released by the core directly.
  core.set_primitive(nullptr);
  EXPECT_EQ(log_, (Log{"primitive destroyed"}));
  EXPECT_EQ(core.get_primitive(), nullptr);
  EXPECT_EQ(constant.get_primitive(), nullptr);
}

TEST_F(GeometryCoreTest, SharingOneHolderAmongCores) {
  // Two ways to gain the second reference and three ways to lose it give the six cases below. The
  // count must go 0, 1, 2, 1 in each of them.
  enum Second { kCopyOfFirst, kSetOnAnother };
  enum Drop { kDestroyCore, kSetOtherHolder, kSetNull };
  struct Case {
    const char* name;
    Second second;
    Drop drop;
  };
  const Case cases[] = {
      {"copy, destroyed", kCopyOfFirst, kDestroyCore},
      {"copy, other holder", kCopyOfFirst, kSetOtherHolder},
      {"copy, null", kCopyOfFirst, kSetNull},
      {"second set, destroyed", kSetOnAnother, kDestroyCore},
      {"second set, other holder", kSetOnAnother, kSetOtherHolder},
      {"second set, null", kSetOnAnother, kSetNull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    LoggedPrimitive* primitive = new LoggedPrimitive(&log, "primitive");
    OxSgGeometryCorePrimitive* holder = new OxSgGeometryCorePrimitive(primitive);
    EXPECT_EQ(holder->n_refs(), 0);

    std::unique_ptr<OxSgGeometryCore> first(new OxSgGeometryCore);
    first->set_primitive(holder);
    EXPECT_EQ(holder->n_refs(), 1);

    std::unique_ptr<OxSgGeometryCore> second;
    if (c.second == kCopyOfFirst) {
      second.reset(new OxSgGeometryCore(*first));
    } else {
      second.reset(new OxSgGeometryCore);
      second->set_primitive(holder);
    }
    EXPECT_EQ(holder->n_refs(), 2);
    EXPECT_EQ(second->get_primitive(), primitive);

    switch (c.drop) {
    case kDestroyCore:
      second.reset();
      break;
    case kSetOtherHolder:
      // The new holder starts at 0 and is counted to 1 by this core. Its primitive writes to the
      // same log, but it stays alive until the last reset, so the log checks before that see
      // nothing of it.
      second->set_primitive(new OxSgGeometryCorePrimitive(new LoggedPrimitive(&log, "other")));
      break;
    case kSetNull:
      second->set_primitive(nullptr);
      break;
    }
    EXPECT_EQ(holder->n_refs(), 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(first->get_primitive(), primitive);

    first.reset(); // gives back the last reference: holder and primitive go
    EXPECT_EQ(log, (Log{"primitive destroyed"}));
    // Only now may the "other" primitive die, after the log was compared. The log is still alive
    // at this point, as it was declared before both cores.
    second.reset();
  }
}

/// Valgrind runs a program with its preload library; there the 2^31 calls below would take many
/// minutes, and what they check (no signed overflow) is the sanitizers' business.
bool under_valgrind() {
  // The variable may be unset, and strstr must not be given null, so the pointer is tested first.
  const char* const preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

/// The count's two ends: INT_MAX by taking references, INT_MIN by giving back more than were
/// taken. Each end holds: one more step is reported and changes nothing, and the count stays
/// there in both directions, so a holder whose references could not all be counted is never
/// destroyed while they remain.
struct CountEnd {
  // Printed in failure messages and used as the suffix of the generated test name, so it has to be
  // made of characters that are valid there.
  const char* name;
  // True reaches the end through add_ref, false through remove_ref; it also chooses the step past
  // the end and the step back.
  bool up;
  int end;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in place of
// the raw bytes of the struct.
void PrintTo(const CountEnd& end, std::ostream* out) {
  *out << end.name;
}

class HolderCountEnd : public ::testing::TestWithParam<CountEnd> {};

/// Counts reports without keeping them: the way down makes 2^31 of them.
std::size_t counted_reports = 0;
// The hook takes a plain function, which can carry no state of its own, so the tally is a variable
// at namespace scope and has to be reset before each run.
void count_report(const char*, int) {
  ++counted_reports;
}

TEST_P(HolderCountEnd, StopsThereWithAReport) {
  if (under_valgrind()) {
    GTEST_SKIP() << "2^31 calls: too slow under valgrind";
  }
  const CountEnd end = GetParam();
  OxSgGeometryCorePrimitive holder(nullptr);
  counted_reports = 0;
  kvt_assertion_handler = count_report;
  if (end.up) {
    // INT_MAX steps from 0 land exactly on INT_MAX, and none of them may report.
    for (int i = 0; i < INT_MAX; ++i) {
      holder.add_ref();
    }
    EXPECT_EQ(counted_reports, 0u);
  } else {
    // INT_MIN lies 2147483648 steps below 0, one more than an int can count to, hence the unsigned
    // counter.
    for (unsigned int i = 0; i < 2147483648u; ++i) {
      holder.remove_ref(); // each one reported: the count is below 1
    }
    EXPECT_EQ(counted_reports, 2147483648u);
  }
  // The hook is taken out before the count is read, because n_refs on a negative count reports as
  // well. The recorder installed below then starts with an empty list.
  kvt_assertion_handler = nullptr;
  ASSERT_EQ(holder.n_refs(), end.end);

  oxtest::HookRecorder hook;
  if (end.up) {
    holder.add_ref(); // one more reference than the count can hold
  } else {
    holder.remove_ref();
  }
  // The reports are counted before n_refs is called again; at the INT_MIN end that read would add
  // a report of its own.
  EXPECT_EQ(hook.reports().size(), 1u);
  EXPECT_EQ(hook.count(kHolderSource), 1u);
  EXPECT_EQ(holder.n_refs(), end.end);
  // The other direction leaves the count where it is too.
  if (end.up) {
    holder.remove_ref();
  } else {
    holder.add_ref();
  }
  EXPECT_EQ(holder.n_refs(), end.end);
}

INSTANTIATE_TEST_SUITE_P(Ends, HolderCountEnd,
                         ::testing::Values(CountEnd{"max", true, INT_MAX},
                                           CountEnd{"min", false, INT_MIN}),
                         [](const ::testing::TestParamInfo<CountEnd>& info) {
                           // The result becomes the last part of the test name, as in
                           // Ends/HolderCountEnd.StopsThereWithAReport/max.
                           return std::string(info.param.name);
                         });

TEST_F(GeometryCoreTest, CoreAndHolderDiagnosticsAreSilent) {
  OxSgGeometryCore core;
  OxSgGeometryCorePrimitive holder(nullptr);
  OxJournal journal;
  // Even at full detail neither class writes anything to the journal, and both validity checks
  // return a result equal to a default one.
  core.debug(journal, OX_DEBUG_FULL, true, 4);
  holder.debug(journal, OX_DEBUG_FULL, true, 4);
  EXPECT_TRUE(journal.is_empty());
  EXPECT_EQ(core.check_validity(), OxResult());
  EXPECT_EQ(holder.check_validity(), OxResult());
  EXPECT_EQ(holder.n_refs(), 0);
}

TEST_F(GeometryCoreTest, RunTimeTypeTellsTheGeometryCoreApart) {
  const std::unique_ptr<const OxSgCore> geometry(new OxSgGeometryCore);
  const std::unique_ptr<const OxSgCore> group(new OxSgGroupCore);
  EXPECT_NE(dynamic_cast<const OxSgGeometryCore*>(geometry.get()), nullptr);
  EXPECT_EQ(dynamic_cast<const OxSgGeometryCore*>(group.get()), nullptr);
}

TEST_F(GeometryCoreTest, SharingAndReleasingAllocateNothing) {
  OxGeObject* geometry = new OxGeObject;
  OxSgGeometryCorePrimitive* holder = new OxSgGeometryCorePrimitive(new OxDaGaPrimitive);
  OxDaGlTextureAttrib* texture = new OxDaGlTextureAttrib;
  // The objects are made before this reading, so the difference covers just the cores: setting,
  // copying, clearing and, as the block ends before the second reading, the final releases.
  const std::size_t before = oxtest::total_allocations();
  {
    OxSgGeometryCore core;
    core.set_geometry(geometry);
    core.set_primitive(holder);
    core.set_texture_attribs(texture);
    OxSgGeometryCore copy(core);
    copy.set_geometry(nullptr);
  }
  EXPECT_EQ(oxtest::total_allocations(), before);
}

/// The three slots, so that each setter is shown to be wired to its own counted handle.
struct GeometrySlot {
  typedef LoggedGeometry Object;
  static Object* make(Log* log, const std::string& name) { return new Object(log, name); }
  static void set(OxSgGeometryCore& core, Object* object) { core.set_geometry(object); }
  // Slots hand out untyped pointers so that one test body can compare what the core returns with
  // what the object should show, whatever the type.
  static const void* held(const OxSgGeometryCore& core) { return core.get_geometry(); }
  static const void* seen(const Object* object) { return object; }
  static Log destroyed(const std::string& name) { return {name + " destroyed"}; }
};

struct HolderSlot {
  typedef LoggedHolder Object;
  static Object* make(Log* log, const std::string& name) { return new Object(log, name); }
  static void set(OxSgGeometryCore& core, Object* object) { core.set_primitive(object); }
  static const void* held(const OxSgGeometryCore& core) { return core.get_primitive(); }
  // The core gives out the primitive inside the holder, not the holder itself, so the expected
  // pointer is the holder's primitive.
  static const void* seen(const Object* object) { return object->get_primitive(); }
  // Destroying a holder leaves two entries, its own first; the other slots leave one.
  static Log destroyed(const std::string& name) {
    return {name + " destroyed", name + " primitive destroyed"};
  }
};

struct TextureSlot {
  typedef LoggedTexture Object;
  static Object* make(Log* log, const std::string& name) { return new Object(log, name); }
  static void set(OxSgGeometryCore& core, Object* object) { core.set_texture_attribs(object); }
  static const void* held(const OxSgGeometryCore& core) { return core.get_texture_attribs(); }
  static const void* seen(const Object* object) { return object; }
  static Log destroyed(const std::string& name) { return {name + " destroyed"}; }
};

template <class Slot>
class GeometryCoreSlotTest : public GeometryCoreTest {};

typedef ::testing::Types<GeometrySlot, HolderSlot, TextureSlot> Slots;
// The empty last argument fills the variadic part of the macro, which strict builds would
// otherwise warn about.
TYPED_TEST_SUITE(GeometryCoreSlotTest, Slots, );

TYPED_TEST(GeometryCoreSlotTest, SettingTheHeldObjectAgainKeepsItAndItsCount) {
  typedef TypeParam Slot;
  // The fixture is a template here, so its members are reached through this-> and the slot's type
  // needs typename.
  typename Slot::Object* a = Slot::make(&this->log_, "a");
  OxSgGeometryCore core;
  Slot::set(core, a);
  EXPECT_EQ(refs(*a), 1);

  Slot::set(core, a);
  EXPECT_EQ(refs(*a), 1);
  EXPECT_TRUE(this->log_.empty());
  EXPECT_EQ(Slot::held(core), Slot::seen(a));

  Slot::set(core, nullptr); // the only reference
  EXPECT_EQ(this->log_, Slot::destroyed("a"));
  EXPECT_EQ(Slot::held(core), nullptr);
}

TYPED_TEST(GeometryCoreSlotTest, ReplacementDestroysTheOldOnlyWithoutOtherReferences) {
  typedef TypeParam Slot;
  typename Slot::Object* a = Slot::make(&this->log_, "a");
  typename Slot::Object* b = Slot::make(&this->log_, "b");
  {
    OxSgGeometryCore first;
    OxSgGeometryCore second;
    Slot::set(first, a);
    Slot::set(second, a);
    EXPECT_EQ(refs(*a), 2);

    // One of two references to a moves to b: a goes from 2 to 1 and survives, b from 0 to 1. The
    // next set takes the last reference to a and destroys it.
    Slot::set(first, b);
    EXPECT_TRUE(this->log_.empty());
    EXPECT_EQ(refs(*a), 1);
    EXPECT_EQ(refs(*b), 1);
    EXPECT_EQ(Slot::held(first), Slot::seen(b));
    EXPECT_EQ(Slot::held(second), Slot::seen(a));

    Slot::set(second, b);
    EXPECT_EQ(this->log_, Slot::destroyed("a"));
    EXPECT_EQ(refs(*b), 2);
    this->log_.clear();

    const OxSgGeometryCore copy(second);
    EXPECT_EQ(refs(*b), 3);
    EXPECT_EQ(Slot::held(copy), Slot::seen(b));
  }
  // The copy, second and first die in that order and take b from 3 to 0. A single destruction in
  // the log shows that the last of them alone destroyed it.
  EXPECT_EQ(this->log_, Slot::destroyed("b"));
}

// The holder's checks, with and without a hook installed.

TEST(OxSgGeometryCorePrimitiveChecks, OverReleaseIsReportedAndCountedOn) {
  Log log;
  LoggedPrimitive* primitive = new LoggedPrimitive(&log, "primitive");
  std::unique_ptr<OxSgGeometryCorePrimitive> holder(new OxSgGeometryCorePrimitive(primitive));
  oxtest::HookRecorder hooks;
  EXPECT_EQ(holder->n_refs(), 0);
  EXPECT_TRUE(hooks.reports().empty());

  // From 0 this is one release too many. It is reported, but the count still moves to -1, unlike
  // at INT_MIN, where it stops.
  holder->remove_ref();
  ASSERT_EQ(hooks.reports().size(), 1u);
  const oxtest::Report remove_report = hooks.reports()[0];
  hooks.clear();

  // Reading a negative count reports too and returns it unchanged.
  EXPECT_EQ(holder->n_refs(), -1);
  ASSERT_EQ(hooks.reports().size(), 1u);
  const oxtest::Report n_refs_report = hooks.reports()[0];
  hooks.clear();

  holder->add_ref(); // from -1: reported, then counted
  ASSERT_EQ(hooks.reports().size(), 1u);
  const oxtest::Report add_report = hooks.reports()[0];
  hooks.clear();

  EXPECT_EQ(holder->n_refs(), 0);
  holder->add_ref();
  holder->remove_ref();
  EXPECT_TRUE(hooks.reports().empty());

  for (const oxtest::Report& r : {remove_report, n_refs_report, add_report}) {
    EXPECT_EQ(r.first, kHolderSource);
    EXPECT_GT(r.second, 0);
  }
  // The three reports must come from three different source lines, so a report tells which call
  // went wrong. Moving the checks into one shared function that reports from a single line would
  // break this.
  EXPECT_NE(remove_report.second, n_refs_report.second);
  EXPECT_NE(remove_report.second, add_report.second);
  EXPECT_NE(n_refs_report.second, add_report.second);

  holder->remove_ref(); // to -1 again; the destructor does not look at the count
  hooks.clear();
  EXPECT_EQ(holder->get_primitive(), primitive);
  holder.reset();
  EXPECT_TRUE(hooks.reports().empty());
  EXPECT_EQ(log, (Log{"primitive destroyed"}));
}

TEST(OxSgGeometryCorePrimitiveChecks, WithoutAHookTheCountChangesAlike) {
  // The test relies on no hook being left behind by earlier tests; otherwise it would not show the
  // behaviour without one.
  ASSERT_EQ(kvt_assertion_handler, nullptr);
  OxSgGeometryCorePrimitive holder(nullptr);
  holder.remove_ref();
  EXPECT_EQ(holder.n_refs(), -1);
  holder.remove_ref();
  EXPECT_EQ(holder.n_refs(), -2);
  holder.add_ref();
  EXPECT_EQ(holder.n_refs(), -1);

  // The hook is read afresh by every check.
  oxtest::HookRecorder hooks;
  EXPECT_EQ(holder.n_refs(), -1);
  EXPECT_EQ(hooks.count(kHolderSource), 1u);
}

TEST(OxSgGeometryCorePrimitiveChecks, CoreReleasingAnOverReleasedHolderKeepsIt) {
  Log log;
  LoggedHolder* holder = new LoggedHolder(&log, "holder");
  oxtest::HookRecorder hooks;
  {
    OxSgGeometryCore core;
    core.set_primitive(holder);
    // The count falls from 1 to 0 without a report, and the holder is not destroyed: remove_ref
    // only counts, and destruction belongs to the release that reads the count afterwards.
    holder->remove_ref(); // someone gives back a reference the core still counts on
    EXPECT_TRUE(hooks.reports().empty());
  }
  // The core's release: remove_ref and n_refs each report; -1 is not 0, so the holder stays.
  EXPECT_EQ(hooks.count(kHolderSource), 2u);
  EXPECT_TRUE(log.empty());
  hooks.clear();
  EXPECT_EQ(holder->n_refs(), -1);
  // With the count at -1 no release will reach 0 and destroy the holder, so the test deletes it
  // itself, and its primitive goes with it.
  delete holder;
  EXPECT_EQ(log, (Log{"holder destroyed", "holder primitive destroyed"}));
}

} // namespace
