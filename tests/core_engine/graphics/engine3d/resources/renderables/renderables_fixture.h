#pragma once

#include "tests/support/memory_material_loader.h"
#include "tests/support/recording_renderer_fixture.h"

// The recording back end with a memory loader, and a logger.
using RenderablesFixture = RecordingRendererFixture<MemoryMaterialLoader>;
