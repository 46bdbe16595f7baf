// Prints the host's table of the page's messages as JSON ([{"text", "field"}, ...]), for the
// page's test that its own table is the same.
#include <cstdio>

#include "player/state/PageMessages.h"

int main() {
  using clip::state::kPageMessages;
  std::printf("[");
  for (std::size_t i = 0; i < kPageMessages.size(); ++i) {
    const auto& message = kPageMessages[i];
    const auto field = clip::state::PageFieldName(message.field);
    // The texts are our own constants: no character in them needs escaping.
    std::printf("%s{\"text\":\"%.*s\",\"field\":\"%.*s\"}", i == 0 ? "" : ",",
                static_cast<int>(message.text.size()), message.text.data(),
                static_cast<int>(field.size()), field.data());
  }
  std::printf("]\n");
  return 0;
}
