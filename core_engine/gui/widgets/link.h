#pragma once

#include <string>

#include "core_engine/gui/widgets/button.h"

// A button without a face that shows a text and opens a web address when
// pushed.
class Link : public Button {
 public:
  Link();
  ~Link() override;

  // The text shows; the URL itself when the text is empty.
  void set_url(const std::string& url, const std::string& text = "");
  const std::string& get_url() const { return url; }

 protected:
  void press_hook() override;

 private:
  std::string url;
};
