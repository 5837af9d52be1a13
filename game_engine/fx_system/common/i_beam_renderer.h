#pragma once

namespace Effect {

class BeamFX;

// What the manager and its beams need of the beam renderer, which sits
// above this library: a started beam is attached once (its chunk pointed
// at the shared buffers), and queued in every frame it is drawn. The
// manager holds the renderer for its whole life. Main thread only.
class IBeamRenderer {
 public:
  virtual ~IBeamRenderer();

  virtual void attach(BeamFX& beam) = 0;
  virtual void queue_beam(BeamFX& beam) = 0;

 protected:
  IBeamRenderer() = default;
  IBeamRenderer(const IBeamRenderer&) = default;
  IBeamRenderer& operator=(const IBeamRenderer&) = default;
};

}  // namespace Effect
