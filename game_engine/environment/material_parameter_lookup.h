#pragma once

class IMaterial;
class MaterialParameter;

// The material's parameter of that name, or null (also without a shader).
MaterialParameter* find_material_parameter(IMaterial& material, const char* name);
