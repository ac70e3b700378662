/*
 * Builds the list of emulator words on first use and shares it afterwards.
 */
#include "support/target_program.h"

#include "emulator_words.h"

namespace fsulink::testing {

const std::vector<std::string>& emulator_words() {
  static const std::vector<std::string> words{FSULINK_EMULATOR_WORDS};
  return words;
}

}  // namespace fsulink::testing
