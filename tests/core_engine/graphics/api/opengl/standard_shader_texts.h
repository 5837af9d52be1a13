#pragma once

// Shader files that tests write: the back end's standard shaders
// ("material.present", the final composite, and "material.basic") with the
// programs they name, and a plain colour program.
namespace standard_shader_texts {

// v.vert
inline constexpr char kVertex[] =
    "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n";
// c.frag
inline constexpr char kColor[] =
    "uniform vec4 MaterialColor;\nvoid main() { gl_FragColor = MaterialColor; }\n";
// The final composite: the main colour texture through the texture matrix.
// pv.vert
inline constexpr char kPresentVertex[] =
    "void main() {\n"
    "  gl_Position = gl_Vertex;\n"
    "  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;\n"
    "}\n";
// pf.frag
inline constexpr char kPresentFragment[] =
    "uniform sampler2D texture_base;\n"
    "void main() { gl_FragColor = texture2D(texture_base, gl_TexCoord[0].xy); }\n";
// material.present.gl
inline constexpr char kPresent[] =
    "property float grayscale_factor\n{\nvalue = 0\n}\n"
    "property texture texture_base\n{\n}\n"
    "technique main\n{\npass\n{\nvertex_shader = pv\nfragment_shader = pf\n"
    "depth_test = false\n}\n}\n";
// material.basic.gl
inline constexpr char kBasic[] =
    "property texture texture_base\n{\n}\n"
    "technique main\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n}\n}\n";

// Hands every file above, under its name, to `write` (name, text).
template <class Write>
void write_all(Write write) {
  write("v.vert", kVertex);
  write("c.frag", kColor);
  write("pv.vert", kPresentVertex);
  write("pf.frag", kPresentFragment);
  write("material.present.gl", kPresent);
  write("material.basic.gl", kBasic);
}

}  // namespace standard_shader_texts
