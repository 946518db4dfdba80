// The kit's own files stand up to readers that are not the program's: its
// configurations to xmllint, its disks to qemu-img and libvhdi.
#include <gtest/gtest.h>

#include <cstdlib>

#include "SparseTestKit.h"
#include "VhdImage.h"
#include "VmcKit.h"

namespace qvt::test {
namespace {

// Runs only where xmllint is installed. The folder name holds &, an apostrophe and non-ASCII text,
// and the second disk's name is a single surrogate pair, so escaping and UTF-16 encoding are both
// checked by a reader that is not the program's.
TEST(VmcKitTest, ConfigurationIsWellFormedUtf16) {
  if (std::system("xmllint --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xmllint is not installed";
  }
  TempFolder folder;
  // MachineWithDisks puts the second name on controller 1, which is the controller the XPath query
  // below selects.
  VmcMachine machine = MachineWithDisks(L"D:\\仮想\\R&D's", {L"a&b.vhd", L"\xD842\xDFB7.vhd"});
  machine.savedState = VmcPathPair{L"D:\\vm\\x.vsv", L".\\x.vsv"};
  WriteVmc(folder, L"m.vmc", machine);
  const std::string file = Quote(folder.Native(L"m.vmc").string());
  std::string out;
  ASSERT_EQ(test::Run("xmllint --noout " + file + " 2>&1", &out), 0) << out;
  out.clear();
  ASSERT_EQ(test::Run("xmllint --xpath 'string(//ide_controller[@id=\"1\"]/location/pathname/absolute)' " +
                    file,
                &out),
            0);
  // Strings hold UTF-16 code units on every platform: the pair is U+20BB7.
  EXPECT_EQ(out, Utf8Of(L"D:\\仮想\\R&D's\\\xD842\xDFB7.vhd") + "\n");
  // The four UTF-8 bytes show that the pair was written as one code point, not as two separately
  // encoded surrogates.
  EXPECT_NE(out.find("\xF0\xA0\xAE\xB7"), std::string::npos);
}

// The default write puts 64 KiB of seed 5 at the start, so the rest of the 1360 sectors must read
// as zeros. Only the first whole.size() bytes of qemu's raw output are compared.
TEST(VmcKitTest, EngineMadeDiskReadsThePatternEverywhere) {
  TempFolder folder;
  VhdCreateDynamic(folder, L"a.vhd", 5);
  const std::string whole = VhdReadWhole(folder, L"a.vhd");
  ASSERT_EQ(whole.size(), 1360u * 512);
  EXPECT_EQ(whole.substr(0, 64 * 1024), Pattern(64 * 1024, 5));
  EXPECT_EQ(whole.substr(64 * 1024), std::string(whole.size() - 64 * 1024, '\0'));
  if (!VhdQemuAvailable()) GTEST_SKIP() << "qemu-img is not installed";
  std::string log;
  ASSERT_EQ(test::Run("qemu-img convert -f vpc -O raw " + Quote(folder.Native(L"a.vhd").string()) + " " +
                    Quote(folder.Native(L"a.raw").string()) + " 2>&1",
                &log),
            0)
      << log;
  EXPECT_EQ(folder.ReadFile(L"a.raw").substr(0, whole.size()), whole);
}

// 4 << 20 is 4 MiB, and seed 9 makes each of the first 64 KiB read as 0x09. The child, made over
// q.vhd with nothing written into it, must read exactly as its parent, both through the engine and
// through libvhdi given child then parent.
TEST(VmcKitTest, QemuMadeDiskAndItsChildReadTheSame) {
  if (!VhdQemuAvailable()) GTEST_SKIP() << "qemu-img is not installed";
  TempFolder folder;
  std::string log;
  ASSERT_TRUE(VhdCreateWithQemu(folder, L"q.vhd", 4 << 20, 9, &log)) << log;
  const std::string parent = VhdReadWhole(folder, L"q.vhd");
  EXPECT_EQ(parent.substr(0, 64 * 1024), std::string(64 * 1024, '\x09'));
  ASSERT_EQ(VhdCreateChild(folder.Engine(L"q.vhd").c_str(), folder.Engine(L"c.vhd").c_str()),
            DISK_OK);
  EXPECT_EQ(VhdReadWhole(folder, L"c.vhd"), parent);
  if (!LibvhdiAvailable()) GTEST_SKIP() << "libvhdi is not installed";
  std::string viaLibvhdi;
  ASSERT_TRUE(LibvhdiRead({folder.Native(L"c.vhd").string(), folder.Native(L"q.vhd").string()},
                          &viaLibvhdi, &log))
      << log;
  EXPECT_EQ(viaLibvhdi, parent);
}

}  // namespace
}  // namespace qvt::test
