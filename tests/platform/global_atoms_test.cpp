/*
 * Checks that atoms are counted per add and found whatever the letter case.
 */
#include "platform/global_atoms.h"

#include <gtest/gtest.h>

namespace showcast::platform {
namespace {

TEST(GlobalAtomsTest, AddsAreCountedAndNamesMatchWithoutCase) {
  const std::uint16_t atom = AddGlobalAtom("VNCHooks.CopyRect.WindowPos");
  // String atoms start at 0xC000; lower numbers are integer atoms.
  ASSERT_GE(atom, 0xC000);
  EXPECT_EQ(AddGlobalAtom("vnchooks.copyrect.windowpos"), atom);
  EXPECT_EQ(FindGlobalAtom("VNCHOOKS.COPYRECT.WINDOWPOS"), atom);
  EXPECT_NE(AddGlobalAtom("Another"), atom);
  // Two adds need two deletes; the lookup between them added no use.
  EXPECT_TRUE(DeleteGlobalAtom(atom));
  EXPECT_EQ(FindGlobalAtom("VNCHooks.CopyRect.WindowPos"), atom) << "one use is left";
  EXPECT_TRUE(DeleteGlobalAtom(atom));
  EXPECT_EQ(FindGlobalAtom("VNCHooks.CopyRect.WindowPos"), 0);
  EXPECT_FALSE(DeleteGlobalAtom(atom));
  EXPECT_EQ(AddGlobalAtom(""), 0);
}

}  // namespace
}  // namespace showcast::platform
