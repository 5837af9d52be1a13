// Face and eye ids and the skin tone in the face surface's material, with
// two bodies sharing one material.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "game_engine/objects/body/object_body.h"
#include "tests/game_engine/objects/body/body_fixture.h"
#include "tests/support/memory_material_parameters.h"

namespace {

// FaceID comes first because a test reads it from the shared material by index 0. EyeID is added
// last, so leaving it out does not move the others.
CountedPtr<IMaterial> face_material(bool with_eyes) {
  std::vector<CountedPtr<MaterialParameter>> p = {
      CountedPtr<MaterialParameter>::adopt(new MemoryFloatParameter("FaceID", 0.0f)),
      CountedPtr<MaterialParameter>::adopt(
          new MemoryVectorParameter("SkinTone", Vector4D(0, 0, 0, 0)))};
  if (with_eyes) {
    p.push_back(CountedPtr<MaterialParameter>::adopt(new MemoryIntParameter("EyeID", 0)));
  }
  return body_test::CopyingMaterial::make("face", std::move(p));
}

// Looks in the body's own mesh copy, so it sees the body's material rather than the one on the
// source mesh. The face surface must exist; a missing parameter gives null.
MaterialParameter* parameter(ObjectBody& body, const char* name) {
  Surface* face = body.get_mesh(0)->get_surface_by_name(ObjectBody::kFaceSurface);
  return body_test::parameter_of(*face->get_material(), name);
}

float face_of(ObjectBody& body) {
  return MaterialParameter::as_kind0(parameter(body, "FaceID"))->get_value();
}

// Lets several bodies start from one face material, which shows whether a change to one body leaks
// into the others.
class BodyFaceTest : public body_test::BodyFixture {
 protected:
  // The biped with a "face" surface on the shared material.
  Mesh* faced(bool with_eyes = true) {
    // Adds the surface to the source mesh, so it must run before make_body. Each call adds another
    // "face" surface, so a test calls it once.
    shared = face_material(with_eyes);
    body_test::add_skinned_surface(*meshes.body, "face", {body_test::kHead}, 2.0f);
    meshes.body->get_surface(meshes.body->get_surface_count() - 1)->set_material(shared);
    return meshes.body.get();
  }
  std::vector<std::string> warnings() { return logger.take_messages(ObjectBody::kModule, 1); }

  CountedPtr<IMaterial> shared;
};

TEST_F(BodyFaceTest, AFaceIdChangesOnlyItsOwnBody) {
  Mesh* mesh = faced();
  auto first = make_body(true, mesh);
  auto second = make_body(true, mesh);
  // Drops what building the bodies logged, so that the warnings below come from the setters alone.
  logger.take();
  // An id out of range is reported but still takes effect, here as 2, which is 6 modulo 4.
  first->set_face_id(6);
  EXPECT_EQ(warnings(),
            std::vector<std::string>{"ObjectBody::set_face_id with invalid id (p_id = 6)"});
  EXPECT_EQ(first->get_face_id(), 2u);
  EXPECT_FLOAT_EQ(face_of(*first), 2.0f);
  EXPECT_FLOAT_EQ(face_of(*second), 0.0f);
  // The source material still holds 0, so the body wrote into a clone of its own.
  EXPECT_FLOAT_EQ(MaterialParameter::as_kind0(shared->get_parameter(0))->get_value(), 0.0f);
  EXPECT_EQ(second->get_face_id(), 0u);

  // The body's copy is made once: the next change writes into it.
  IMaterial* copy = first->get_mesh(0)->get_surface_by_name("face")->get_material().get();
  first->set_face_id(3);
  EXPECT_TRUE(warnings().empty());
  EXPECT_EQ(first->get_mesh(0)->get_surface_by_name("face")->get_material().get(), copy);
  EXPECT_FLOAT_EQ(face_of(*first), 3.0f);

  // Again the id is brought into range: 5 is stored as 1, in the integer parameter this time.
  second->set_eye_id(5);
  EXPECT_EQ(warnings(),
            std::vector<std::string>{"ObjectBody::set_eye_id with invalid id (p_id = 5)"});
  EXPECT_EQ(second->get_eye_id(), 1u);
  EXPECT_EQ(MaterialParameter::as_kind4(parameter(*second, "EyeID"))->get_value(), 1);
  EXPECT_EQ(MaterialParameter::as_kind4(parameter(*first, "EyeID"))->get_value(), 0);

  // Components are scaled from bytes to the range 0 to 1: red 255 gives x = 1 and blue 51 gives z
  // = 51 / 255 = 0.2.
  const RGBA_Color tone(255, 0, 51, 255);
  first->set_skin_tone(tone);
  EXPECT_EQ(first->get_skin_tone(), tone);
  const Vector4D written = MaterialParameter::as_kind1(parameter(*first, "SkinTone"))->get_value();
  EXPECT_FLOAT_EQ(written.x, 1.0f);
  EXPECT_FLOAT_EQ(written.z, 0.2f);
  EXPECT_FLOAT_EQ(MaterialParameter::as_kind1(parameter(*second, "SkinTone"))->get_value().x, 0.0f);
}

TEST_F(BodyFaceTest, WithoutFaceSurfaceOrParameterNothingIsStored) {
  auto plain = make_body();
  logger.take();
  plain->set_face_id(2);
  plain->set_eye_id(7);
  EXPECT_EQ(plain->get_face_id(), 0u);
  EXPECT_EQ(plain->get_eye_id(), 0u);
  // Two calls leave a single warning, which fits 2 being a valid id and 7 not. The missing surface
  // does not add one for each call.
  EXPECT_EQ(warnings().size(), 1u);
  // The skin tone is kept all the same.
  plain->set_skin_tone(RGBA_Color(1, 2, 3, 4));
  EXPECT_EQ(plain->get_skin_tone(), RGBA_Color(1, 2, 3, 4));

  // This body has a face surface, but its material lacks EyeID.
  auto eyeless = make_body(true, faced(false));
  eyeless->set_eye_id(2);
  EXPECT_EQ(eyeless->get_eye_id(), 0u);
  // The material is not copied for a parameter it lacks.
  EXPECT_EQ(eyeless->get_mesh(0)->get_surface_by_name("face")->get_material().get(), shared.get());
  // The missing eye parameter does not keep the face id from working on the same material.
  eyeless->set_face_id(1);
  EXPECT_EQ(eyeless->get_face_id(), 1u);

  // A body that never got a mesh must take the call without storing the id.
  auto bare = std::make_unique<ObjectBody>(*graph, nullptr);
  bare->set_face_id(1);
  EXPECT_EQ(bare->get_face_id(), 0u);
}

}  // namespace
