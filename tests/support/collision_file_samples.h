#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// Collision files as Bullet's own serializer writes them, from this build.
namespace collision_files {

using Bytes = std::vector<uint8_t>;

inline Bytes serialize(const std::function<void(btDefaultSerializer&)>& body) {
  btDefaultSerializer serializer;
  serializer.startSerialization();
  body(serializer);
  serializer.finishSerialization();
  const uint8_t* p = serializer.getBufferPointer();
  return Bytes(p, p + serializer.getCurrentBufferSize());
}

inline Bytes box() {
  btBoxShape shape(btVector3(1, 2, 3));
  return serialize([&](btDefaultSerializer& s) {
    s.registerNameForPointer(&shape, "crate");
    shape.serializeSingleShape(&s);
  });
}

inline Bytes hull() {
  const float points[] = {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 1, 1};
  btConvexHullShape shape(points, 5, 3 * sizeof(float));
  return serialize([&](btDefaultSerializer& s) { shape.serializeSingleShape(&s); });
}

// Two triangles of a 10 x 10 floor at height 1, and any extra vertices.
struct Mesh {
  explicit Mesh(std::vector<float> extra = {}) : vertices{0, 1, 0, 10, 1, 0, 10, 1, 10, 0, 1, 10} {
    vertices.insert(vertices.end(), extra.begin(), extra.end());
    array = std::make_unique<btTriangleIndexVertexArray>(
        2, indices, 3 * sizeof(int), int(vertices.size() / 3), vertices.data(), 3 * sizeof(float));
    shape = std::make_unique<btBvhTriangleMeshShape>(array.get(), true, true);
  }
  int indices[6] = {0, 1, 2, 0, 2, 3};
  std::vector<float> vertices;
  std::unique_ptr<btTriangleIndexVertexArray> array;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
};

inline Bytes mesh(std::vector<float> extra = {}) {
  Mesh m(std::move(extra));
  return serialize([&](btDefaultSerializer& s) { m.shape->serializeSingleShape(&s); });
}

// The same floor with 16-bit indices, which Bullet writes as triplets.
inline Bytes mesh16() {
  const float vertices[] = {0, 1, 0, 10, 1, 0, 10, 1, 10, 0, 1, 10};
  const short indices[] = {0, 1, 2, 0, 2, 3};
  btIndexedMesh part;
  part.m_numTriangles = 2;
  part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices);
  part.m_triangleIndexStride = 3 * sizeof(short);
  part.m_numVertices = 4;
  part.m_vertexBase = reinterpret_cast<const unsigned char*>(vertices);
  part.m_vertexStride = 3 * sizeof(float);
  btTriangleIndexVertexArray array;
  array.addIndexedMesh(part, PHY_SHORT);
  btBvhTriangleMeshShape shape(&array, true, true);
  return serialize([&](btDefaultSerializer& s) { shape.serializeSingleShape(&s); });
}

inline Bytes compound() {
  btBoxShape box(btVector3(1, 1, 1));
  btSphereShape sphere(0.5f);
  btCompoundShape shape;
  shape.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(2, 0, 0)), &box);
  shape.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(-2, 0, 0)), &sphere);
  return serialize([&](btDefaultSerializer& s) { shape.serializeSingleShape(&s); });
}

// Compounds nested `depth` deep, each level holding `fan` references to one
// compound of the level below, over a single box: the serializer writes
// every shape once.
inline Bytes shared_compounds(int depth, int fan) {
  btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
  std::vector<std::unique_ptr<btCompoundShape>> levels;
  btCollisionShape* below = &box;
  for (int d = 0; d < depth; ++d) {
    levels.push_back(std::make_unique<btCompoundShape>(false));
    for (int k = 0; k < fan; ++k) {
      levels.back()->addChildShape(
          btTransform(btQuaternion::getIdentity(), btVector3(float(k), 0, 0)), below);
    }
    below = levels.back().get();
  }
  return serialize([&](btDefaultSerializer& s) { below->serializeSingleShape(&s); });
}

// The child shapes Bullet's importer builds for that file: each compound
// of level d expands to fan * (1 + what level d - 1 expands to), and every
// shape of the file is imported.
inline uint64_t shared_compounds_expansion(int depth, int fan) {
  uint64_t level = 0, total = 0;
  for (int d = 0; d < depth; ++d) {
    level = uint64_t(fan) * (1 + level);
    total += level;
  }
  return total;
}

inline Bytes box_with_rigid_body() {
  btBoxShape shape(btVector3(1, 1, 1));
  btRigidBody body(0.0f, nullptr, &shape);
  return serialize([&](btDefaultSerializer& s) {
    shape.serializeSingleShape(&s);
    body.serializeSingleObject(&s);
  });
}

// Floats whose bytes read "REND", then "SDNANAME" and a name count no DNA
// has: where a byte search for Bullet's tags would stop.
inline std::vector<float> tag_vertices() {
  const char text[] = "RENDSDNANAME";
  std::vector<float> extra(6, 0.0f);
  std::memcpy(extra.data(), text, 12);
  const uint32_t huge_count = 0x7f7fffff;
  std::memcpy(&extra[3], &huge_count, 4);
  return extra;
}

struct Chunk {
  size_t at;  // offset of the chunk's header
  uint32_t code;
  int32_t length;
  uint64_t old;
  int32_t record;
  int32_t count;
  size_t data() const { return at + 24; }
};

inline uint32_t code(const char* c) {
  uint32_t v;
  std::memcpy(&v, c, 4);
  return v;
}

inline std::vector<Chunk> chunks(const Bytes& file) {
  std::vector<Chunk> list;
  for (size_t at = 12; at + 24 <= file.size();) {
    Chunk c{at, 0, 0, 0, 0, 0};
    std::memcpy(&c.code, &file[at], 4);
    std::memcpy(&c.length, &file[at + 4], 4);
    std::memcpy(&c.old, &file[at + 8], 8);
    std::memcpy(&c.record, &file[at + 16], 4);
    std::memcpy(&c.count, &file[at + 20], 4);
    list.push_back(c);
    if (c.length < 0) break;
    at += 24 + size_t(c.length);
  }
  return list;
}

}  // namespace collision_files
