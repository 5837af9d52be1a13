// Parsing a 2000-line shader description file against the anchor of only
// splitting the same text into lines with std::getline: the ratio says what
// the reader costs beyond touching every line once (it reads block lines
// again for their keys, and stores every section in the parse record).
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_parser.h"

namespace {

// Properties, techniques with passes and inline programs, in the mix of a
// large material shader; exactly 2000 lines.
std::string make_shader_file() {
  std::string text;
  int lines = 0;
  auto add = [&](const std::string& line) {
    if (lines < 2000) {
      text += line + "\n";
      ++lines;
    }
  };
  add("#define QUALITY 2");
  for (int i = 0; lines < 2000; ++i) {
    switch (i % 4) {
      case 0:
        add("property vec4 color" + std::to_string(i));
        add("{");
        add("  value = {1.0, 0.5, 0.25, 1.0}");
        add("  description = \"Colour " + std::to_string(i) + "\"");
        add("}");
        break;
      case 1:
        add("parameter int count" + std::to_string(i));
        add("{");
        add("  index = " + std::to_string(i));
        add("}");
        break;
      case 2:
        add("technique Tech" + std::to_string(i));
        add("{");
        add("  pass");
        add("  {");
        add("    blending = true");
        add("    source_blend = one");
        add("    texture0 = diffuse");
        add("    vertex_shader = skin, base");
        add("    fragment_shader = lit");
        add("  }");
        add("}");
        break;
      default:
        add("program fragment fs" + std::to_string(i));
        add("{");
        add("uniform vec4 color;");
        add("void main() {");
        add("  gl_FragColor = color * QUALITY;");
        add("}");
        add("}");
        break;
    }
  }
  return text;
}

const std::string& shader_file() {
  static const std::string text = make_shader_file();
  return text;
}

void BM_ParseShaderFile(benchmark::State& state) {
  // No renderer, no GL: the preamble takes its fixed lines only.
  set_preamble_vendor("Bench");
  set_preamble_os_version(std::make_pair(13, 0));
  const std::string& text = shader_file();
  for (auto _ : state) {
    parse_shader_text("bench.gl", text, nullptr);
    benchmark::DoNotOptimize(shader_parse_record().get_var_count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseShaderFile);

// Anchor: the lines of the same text, each copied out once.
void BM_GetlineSplit(benchmark::State& state) {
  const std::string& text = shader_file();
  for (auto _ : state) {
    std::istringstream in(text);
    std::string line;
    size_t count = 0;
    while (std::getline(in, line)) count += line.size();
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GetlineSplit);

}  // namespace

ORV_BENCH_RATIO("BM_ParseShaderFile", "BM_GetlineSplit", RatioReporter::TIME, 0);
