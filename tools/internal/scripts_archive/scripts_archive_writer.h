#pragma once

#include <string>
#include <vector>

// Writes the scripts archive so that the same files always give the same
// bytes, whenever and by whomever they were last touched: entries in
// byte order of their names, one fixed modification time, one fixed
// compression, fixed attributes and no extra fields (which would carry
// the files' times and owners).
class ScriptsArchiveWriter {
 public:
  // The DOS date and time of every entry: 1980-01-01 00:00, the first the
  // format can hold, fixed so that the time zone plays no part.
  static constexpr unsigned kEntryDosDate = (1 << 5) | 1;
  static constexpr unsigned kEntryDosTime = 0;
  static constexpr int kCompressionLevel = 9;

  // Packs the files `names` (relative to `folder`, "/" separated) into the
  // zip file `output`, each entry named `prefix` + "/" + name (the name
  // alone when the prefix is empty). Names are sorted and each is stored
  // once. False, with `error` saying why, when a name leaves the folder, a
  // file cannot be read or the archive cannot be written.
  static bool write(const std::string& output, const std::string& folder,
                    std::vector<std::string> names, const std::string& prefix, std::string& error);
};
