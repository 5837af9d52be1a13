/*
 * Checks what becomes of a collision file on its way into Bullet's importer: a good one yields
 * shapes, a broken one yields none and logs a single warning with the reason. Sample files are cut
 * into chunks by the support code, and the helpers here find a chunk, patch bytes inside it and
 * load the result through the fixture. Records refer to each other by the old addresses stored in
 * chunk headers, so the tests follow those instead of file offsets. Compounds that share children
 * are also measured by the shapes they make and the memory that refusing them takes.
 */
#include <gtest/gtest.h>

#include <BulletWorldImporter/btBulletWorldImporter.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core_engine/scene/logic/physics_processor/collision_file_check.h"
#include "core_engine/scene/logic/physics_processor/shape_importer_handle.h"
#include "tests/support/collision_file_samples.h"
#include "tests/support/recording_logger.h"

namespace Scene {
namespace {

namespace cf = collision_files;

// Follows a pointer stored in a file: its value is the old address in the header of the chunk it
// names. When there is none, the test is marked as failed but runs on with an empty chunk.
cf::Chunk chunk_at(const cf::Bytes& file, uint64_t old) {
  for (const cf::Chunk& c : cf::chunks(file)) {
    if (c.old == old) return c;
  }
  ADD_FAILURE() << "no chunk at " << old;
  return {};
}

cf::Chunk first_chunk(const cf::Bytes& file, const char* code) {
  for (const cf::Chunk& c : cf::chunks(file)) {
    if (c.code == cf::code(code)) return c;
  }
  ADD_FAILURE() << "no " << code << " chunk";
  return {};
}

// Copies the bytes out because a field in the file need not be aligned for its type. There is no
// bounds check, so the whole value must lie inside the file.
template <typename T>
T get(const cf::Bytes& file, size_t at) {
  T v;
  std::memcpy(&v, &file[at], sizeof v);
  return v;
}

// Name the type at the call: it sets how many bytes are written. With a bare 0 it would be deduced
// as int, and only four bytes of an eight-byte pointer would change.
template <typename T>
void put(cf::Bytes& file, size_t at, T v) {
  std::memcpy(&file[at], &v, sizeof v);
}

struct ShapeImporter : ::testing::Test {
  // Loads into a fresh handle. A refusal carries the lines logged while
  // loading (kept for only_line), so a failed assertion says why.
  ::testing::AssertionResult load(const cf::Bytes& file) {
    // Empties the log, so that only_line sees the lines of this load alone.
    logger.take();
    // Replacing the handle frees the shapes of the load before, so pointers taken from it are dead
    // from here on.
    handle = std::make_unique<ShapeImporterHandle>();
    const bool loaded = handle->load(file.data(), file.size());
    std::string lines;
    {
      std::lock_guard<std::mutex> hold(logger.calls_mutex);
      for (const auto& call : logger.calls) lines += call.message;
    }
    // Success carries the log as well, which is what a failing EXPECT_FALSE prints.
    if (loaded) return ::testing::AssertionSuccess() << "loaded; logged: " << lines;
    return ::testing::AssertionFailure() << "refused; logged: " << lines;
  }
  btBulletWorldImporter& importer() { return *handle->get_importer(); }
  // Takes the lines out of the log, so it can be called once per load. With an empty log it
  // returns an empty string instead of reading a first entry that is not there.
  std::string only_line() {
    const auto calls = logger.take();
    EXPECT_EQ(calls.size(), 1u);
    if (calls.empty()) return "";
    EXPECT_EQ(calls[0].module, "ShapeImporterHandle");
    EXPECT_EQ(calls[0].level, Logger::WARNING);
    return calls[0].message;
  }

  RecordingLogger logger;
  std::unique_ptr<ShapeImporterHandle> handle;
};

TEST_F(ShapeImporter, FilesOfThisBuildLoad) {
  ASSERT_TRUE(load(cf::box()));
  ASSERT_EQ(importer().getNumCollisionShapes(), 1);
  auto* box = dynamic_cast<btBoxShape*>(importer().getCollisionShapeByIndex(0));
  ASSERT_NE(box, nullptr);
  const btVector3 half = box->getHalfExtentsWithMargin();
  EXPECT_NEAR(half.x(), 1.0f, 1e-5);
  EXPECT_NEAR(half.y(), 2.0f, 1e-5);
  EXPECT_NEAR(half.z(), 3.0f, 1e-5);
  EXPECT_STREQ(importer().getNameForPointer(box), "crate");

  ASSERT_TRUE(load(cf::hull()));
  auto* hull = dynamic_cast<btConvexHullShape*>(importer().getCollisionShapeByIndex(0));
  ASSERT_NE(hull, nullptr);
  EXPECT_EQ(hull->getNumPoints(), 5);

  const cf::Bytes mesh_file = cf::mesh();
  // Makes sure that the file does hold a stored tree; otherwise finding none in the importer would
  // prove nothing.
  ASSERT_NE(first_chunk(mesh_file, "QBVH").length, 0);
  ASSERT_TRUE(load(mesh_file));
  ASSERT_EQ(importer().getNumCollisionShapes(), 1);
  auto* mesh = dynamic_cast<btBvhTriangleMeshShape*>(importer().getCollisionShapeByIndex(0));
  ASSERT_NE(mesh, nullptr);
  // The stored tree never reached Bullet: the shape built its own.
  EXPECT_EQ(importer().getNumBvhs(), 0);
  ASSERT_NE(mesh->getOptimizedBvh(), nullptr);
  btVector3 lo, hi;
  mesh->getAabb(btTransform::getIdentity(), lo, hi);
  // The tolerance leaves room for the collision margin that Bullet adds around a mesh's box.
  EXPECT_NEAR(lo.x(), 0.0f, 0.1f);
  EXPECT_NEAR(hi.z(), 10.0f, 0.1f);
  EXPECT_NEAR(hi.y(), 1.0f, 0.1f);

  ASSERT_TRUE(load(cf::compound()));
  bool found_compound = false;
  // The children stand in the same list as the compound, so it is searched for by type and not by
  // a fixed index.
  for (int i = 0; i < importer().getNumCollisionShapes(); ++i) {
    if (auto* c = dynamic_cast<btCompoundShape*>(importer().getCollisionShapeByIndex(i))) {
      EXPECT_EQ(c->getNumChildShapes(), 2);
      found_compound = true;
    }
  }
  EXPECT_TRUE(found_compound);
}

TEST_F(ShapeImporter, AnEndMarkerAfterTheDnaIsDropped) {
  cf::Bytes file = cf::box();
  // A bare chunk header of 24 bytes, its length field 0 and no data behind it.
  cf::Bytes end(24, 0);
  std::memcpy(end.data(), "ENDB", 4);
  file.insert(file.end(), end.begin(), end.end());
  ASSERT_TRUE(load(file));
  EXPECT_EQ(importer().getNumCollisionShapes(), 1);
  // Anything else after the DNA is refused.
  std::memcpy(&file[file.size() - 24], "SHAP", 4);
  EXPECT_FALSE(load(file));
  EXPECT_EQ(only_line(), "Collision file refused: chunks after the DNA chunk\n");
}

TEST_F(ShapeImporter, SixteenBitTripletsLoad) {
  ASSERT_TRUE(load(cf::mesh16()));
  auto* mesh = dynamic_cast<btBvhTriangleMeshShape*>(importer().getCollisionShapeByIndex(0));
  ASSERT_NE(mesh, nullptr);
  btVector3 lo, hi;
  mesh->getAabb(btTransform::getIdentity(), lo, hi);
  EXPECT_NEAR(hi.x(), 10.0f, 0.1f);
  EXPECT_NEAR(hi.z(), 10.0f, 0.1f);
}

TEST_F(ShapeImporter, RigidBodiesAreLeftOut) {
  // The body in the file is no reason for refusal: its shape still arrives.
  ASSERT_TRUE(load(cf::box_with_rigid_body()));
  EXPECT_EQ(importer().getNumRigidBodies(), 0);
  EXPECT_EQ(importer().getNumCollisionShapes(), 1);
}

TEST_F(ShapeImporter, TagBytesInsideDataArePlainData) {
  // These vertices hold bytes that read like chunk tags. A loader that searched for tags, instead
  // of stepping from chunk to chunk by length, would go astray here.
  ASSERT_TRUE(load(cf::mesh(cf::tag_vertices())));
  auto* mesh = dynamic_cast<btBvhTriangleMeshShape*>(importer().getCollisionShapeByIndex(0));
  ASSERT_NE(mesh, nullptr);
  btVector3 lo, hi;
  mesh->getAabb(btTransform::getIdentity(), lo, hi);
  EXPECT_NEAR(hi.x(), 10.0f, 0.1f);
}

// The offset of the hull record's field in its chunk.
size_t hull_field(const cf::Bytes& file, size_t offset) {
  return first_chunk(file, "SHAP").data() + offset;
}

// A hull leaves its box dimensions unset and Bullet writes whatever bytes
// they held; its importer never reads them for a hull.
TEST_F(ShapeImporter, AHullsUnsetDimensionsMayHoldAnything) {
  // The field sits in a record nested in the hull's record, so the two offsets add up.
  const size_t dimensions = offsetof(btConvexHullShapeData, m_convexInternalShapeData) +
                            offsetof(btConvexInternalShapeData, m_implicitShapeDimensions);
  cf::Bytes file = cf::hull();
  for (size_t k = 0; k < 4; ++k) {
    put<float>(file, hull_field(file, dimensions + 4 * k), std::nanf(""));
  }
  ASSERT_TRUE(load(file));
  auto* hull = dynamic_cast<btConvexHullShape*>(importer().getCollisionShapeByIndex(0));
  ASSERT_NE(hull, nullptr);
  EXPECT_EQ(hull->getNumPoints(), 5);
  EXPECT_FLOAT_EQ(hull->getLocalScaling().x(), 1.0f);
  // Nothing of them reaches Bullet.
  std::vector<char> copy;
  std::string reason;
  ASSERT_TRUE(CollisionFileCheck::make_safe_copy(file.data(), file.size(), copy, reason));
  // The copy is what Bullet would get. It is turned into the samples' byte type so that the same
  // chunk helpers can read it.
  const cf::Bytes copied(copy.begin(), copy.end());
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(get<float>(copied, hull_field(copied, dimensions + 4 * k)), 0.0f);
  }
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
int64_t status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The colon keeps a name from matching a longer field that begins with it.
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    // The number is parsed past the leading blanks and up to the unit behind it. A field that is
    // not there gives -1.
    if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size()));
  }
  return -1;
}

TEST_F(ShapeImporter, SharedCompoundsLoadOrAreRefusedByWhatTheyExpandTo) {
  struct Case {
    int depth, fan;
    bool loads;
  };
  // The last level alone has fan to the power of depth children: 4^6 = 4096 for the third case,
  // but 4^8 = 65536 for the fourth, where the levels above it push the total over the limit.
  const Case cases[] = {{8, 2, true},  {4, 4, true},  {6, 4, true},  {8, 4, false},
                        {8, 6, false}, {8, 8, false}, {8, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", fan " << c.fan);
    const cf::Bytes file = cf::shared_compounds(c.depth, c.fan);
    // Every shape written once: a few KB, however far it expands.
    EXPECT_LT(file.size(), 32u * 1024u);
    const uint64_t expansion = cf::shared_compounds_expansion(c.depth, c.fan);
    if (c.loads) {
      ASSERT_TRUE(load(file));
      // Each of the depth + 1 written shapes is made once for itself, and once more for every
      // place in the expansion where it serves as a child.
      EXPECT_EQ(uint64_t(importer().getNumCollisionShapes()), uint64_t(c.depth + 1) + expansion);
      continue;
    }
    // The peak resident size starts again from here.
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t before = status_kib("VmRSS");
    EXPECT_FALSE(load(file));
    const int64_t peak = status_kib("VmHWM");
    // 64 MiB at most. The refusal has to come from counting, before the shapes are expanded in
    // memory.
    EXPECT_LT(peak - before, 64 * 1024);
    EXPECT_EQ(only_line(), "Collision file refused: compounds expand to " +
                               std::to_string(expansion) + " child shapes, more than 65536\n");
  }
}

TEST_F(ShapeImporter, SharedShapesNestTooDeepThroughAnyReference) {
  // Nine levels of one child each: the ninth is one too many, whether the
  // shared lower levels were checked before or not.
  EXPECT_FALSE(load(cf::shared_compounds(9, 1)));
  EXPECT_EQ(only_line(), "Collision file refused: compound nesting too deep or cyclic\n");
  ASSERT_TRUE(load(cf::shared_compounds(8, 1)));
  EXPECT_EQ(uint64_t(importer().getNumCollisionShapes()), 9 + cf::shared_compounds_expansion(8, 1));
}

TEST_F(ShapeImporter, BrokenFilesAreRefused) {
  struct Case {
    const char* what;
    // A plain function pointer is enough since the lambdas capture nothing. Each one starts from a
    // good sample and spoils one thing, so the reason logged belongs to that change.
    cf::Bytes (*make)();
    std::string reason;
  };
  const Case cases[] = {
      {"double precision",
       [] {
         cf::Bytes f = cf::box();
         // The letter after the six of BULLET tells the precision: f for single, d for double.
         f[6] = 'd';
         return f;
       },
       "written by another Bullet build, version 324"},
      {"one DNA byte",
       [] {
         cf::Bytes f = cf::box();
         const cf::Chunk dna = first_chunk(f, "DNA1");
         // Flips a single bit in the type description. Even that counts as another build, because
         // record layouts are taken from it.
         f[dna.data() + 40] ^= 0x20;
         return f;
       },
       "written by another Bullet build, version 324"},
      {"length past the end",
       [] {
         cf::Bytes f = cf::box();
         // The file header is 12 bytes long and a chunk's length stands 4 bytes into its own
         // header. A length equal to the whole file cannot fit behind those headers.
         put<int32_t>(f, 12 + 4, int32_t(f.size()));
         return f;
       },
       "chunk length past the end"},
      {"hull count past its chunk",
       [] {
         cf::Bytes f = cf::hull();
         // The sample has five points, so 6 is the smallest count that runs over.
         put<int32_t>(f, hull_field(f, offsetof(btConvexHullShapeData, m_numUnscaledPoints)), 6);
         return f;
       },
       "hull point count past its chunk"},
      {"compound containing itself",
       [] {
         cf::Bytes f = cf::compound();
         // A shape record starts with an eight-byte pointer, which puts its type at offset 8.
         for (const cf::Chunk& c : cf::chunks(f)) {
           // The compound's record, not its children's.
           if (c.code != cf::code("SHAP") ||
               get<int32_t>(f, c.data() + 8) != COMPOUND_SHAPE_PROXYTYPE) {
             continue;
           }
           const uint64_t children =
               get<uint64_t>(f, c.data() + offsetof(btCompoundShapeData, m_childShapePtr));
           if (children == 0) continue;
           const cf::Chunk array = chunk_at(f, children);
           // The first child now names the compound's own old address, a cycle of length one.
           put<uint64_t>(f, array.data() + offsetof(btCompoundShapeChildData, m_childShape), c.old);
         }
         return f;
       },
       "compound nesting too deep or cyclic"},
      {"hull points naming a shape",
       [] {
         cf::Bytes f = cf::hull();
         const cf::Chunk shape = first_chunk(f, "SHAP");
         // The address does exist in the file, so only a check of the record type can catch it.
         put<uint64_t>(f, shape.data() + offsetof(btConvexHullShapeData, m_unscaledPointsFloatPtr),
                       shape.old);
         return f;
       },
       "pointer names a chunk of another record type"},
      {"name without a 0 byte",
       [] {
         cf::Bytes f = cf::box();
         for (const cf::Chunk& c : cf::chunks(f)) {
           // Record -1 marks chunks of raw bytes, which here are the names and the DNA. The DNA is
           // spared, or the file would be refused for that instead.
           if (c.record == -1 && c.code != cf::code("DNA1"))
             std::memset(&f[c.data()], 'x', size_t(c.length));
         }
         return f;
       },
       "name without a 0 byte"},
      {"NaN vertex",
       [] {
         cf::Bytes f = cf::hull();
         const uint64_t points = get<uint64_t>(
             f, hull_field(f, offsetof(btConvexHullShapeData, m_unscaledPointsFloatPtr)));
         // Offset 4 is the second coordinate of the first point, so one bad number in the array
         // has to be enough.
         put<float>(f, chunk_at(f, points).data() + 4, std::nanf(""));
         return f;
       },
       "non-finite value in btVector3FloatData"},
      {"NaN hull scaling",
       [] {
         cf::Bytes f = cf::hull();
         put<float>(f,
                    hull_field(f, offsetof(btConvexHullShapeData, m_convexInternalShapeData) +
                                      offsetof(btConvexInternalShapeData, m_localScaling)),
                    std::nanf(""));
         return f;
       },
       "non-finite value in btVector3FloatData"},
      {"NaN box dimensions",
       [] {
         cf::Bytes f = cf::box();
         // The very field that a hull may leave as NaN: for a box it holds the size, so here it is
         // refused.
         put<float>(f,
                    first_chunk(f, "SHAP").data() +
                        offsetof(btConvexInternalShapeData, m_implicitShapeDimensions),
                    std::nanf(""));
         return f;
       },
       "non-finite value in btVector3FloatData"},
      {"old address 0",
       [] {
         cf::Bytes f = cf::hull();
         const uint64_t points = get<uint64_t>(
             f, hull_field(f, offsetof(btConvexHullShapeData, m_unscaledPointsFloatPtr)));
         // Offset 8 in the chunk header is the old address. A null pointer is stored as 0, so no
         // record could name a chunk there.
         put<uint64_t>(f, chunk_at(f, points).at + 8, 0);
         return f;
       },
       "chunk at old address 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(load(c.make()));
    EXPECT_EQ(only_line(), "Collision file refused: " + c.reason + "\n");
    // Even after a refusal the importer is there to be asked, and it holds nothing from the broken
    // file.
    EXPECT_EQ(importer().getNumCollisionShapes(), 0);
  }
}

}  // namespace
}  // namespace Scene
