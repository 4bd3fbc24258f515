// A sysop's command's output collected into a string, for a test to look
// at.
#pragma once

#include <string>
#include <string_view>

#include "app/command_output.h"

namespace ovend::test {

class CollectedOutput final : public CommandOutput {
 public:
  void Write(std::string_view text) override { text_ += text; }
  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace ovend::test
