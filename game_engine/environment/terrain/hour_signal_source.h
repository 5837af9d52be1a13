#pragma once

#include <string>

#include <sigc++/signal.h>

namespace Terrain {

// The game clock's named hour signals ("day", "night", ...), offered by the
// world map entity, whose library sits above the terrain's.
class HourSignalSource {
 public:
  virtual ~HourSignalSource() = default;

  // The signal fired when the clock passes the hour called `name`.
  virtual sigc::signal0<void>& at_time(const std::string& name) = 0;
};

}  // namespace Terrain
