/*
 * Tests the functions that read names eight bytes at a time, by placing one changed byte at every
 * position of names up to 25 bytes long. That covers names shorter than a word, whole words, and a
 * rest after one, two or three of them.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "brackwen-base/digest.h"
#include "brackwen-base/unicode.h"

// Names are read a word at a time: a byte that falls outside the words read, or is read as another, would let a
// damaged name pass as sound.

namespace brackwen {
namespace {

TEST(NameWords, ABytePlacedAnywhereInANameOfAnyLengthIsSeen) {
  for (size_t length = 1; length <= 25; ++length) {
    for (size_t at = 0; at < length; ++at) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", byte " << at);
      std::string name(length, 'n');
      EXPECT_TRUE(is_ascii(name));
      name[at] = '\xC3';
      EXPECT_FALSE(is_ascii(name));
      name[at] = '\0';
      // The second argument is eight bytes of 0x61, none of them zero, so a zero that is found
      // must be the name's own.
      EXPECT_TRUE(any_word(bytes_of(name), 0x6161'6161'6161'6161, has_zero_byte));
      name[at] = 'm';
      EXPECT_FALSE(any_word(bytes_of(name), 0x6161'6161'6161'6161, has_zero_byte));
    }
  }
}

TEST(NameWords, EveryChangeOfOneByteChangesTheDigest) {
  for (size_t length = 0; length <= 25; ++length) {
    const std::string name(length, 'n');
    // Two digests to begin with, as the second argument must change the result, and three more for
    // each position. At length 25 that makes 2 + 75 = 77; two equal digests would leave the set
    // smaller.
    std::set<uint64_t> digests{text_digest(name), text_digest(name, 1)};
    std::set<uint32_t> short_digests{short_text_digest(name)};
    for (size_t at = 0; at < length; ++at) {
      for (const char other : {'\0', 'm', '\xFF'}) {
        std::string changed = name;
        changed[at] = other;
        digests.insert(text_digest(changed));
        short_digests.insert(short_text_digest(changed));
      }
    }
    EXPECT_EQ(digests.size(), 2 + 3 * length) << "length " << length;
    EXPECT_EQ(short_digests.size(), 1 + 3 * length) << "length " << length;
    // An added zero byte must count, so a name cannot share its digest with the same name filled
    // up with zeros.
    EXPECT_NE(text_digest(name), text_digest(name + '\0')) << "length " << length;
    EXPECT_NE(short_text_digest(name), short_text_digest(name + '\0')) << "length " << length;
  }
}

}  // namespace
}  // namespace brackwen
