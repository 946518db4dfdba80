#include "ChildDiskKit.h"

#include <filesystem>
#include <stdexcept>

#include "PathForms.h"
#include "VmdkCreateChild.h"
#include "VmdkImage.h"

namespace qvt::test {

bool WriteFlatBase(const TempFolder& dir, const std::wstring& name, int extents) {
  const std::wstring stem = name.substr(0, name.size() - 5);
  const std::size_t slash = stem.rfind(L'\\');
  const std::wstring folder = slash == std::wstring::npos ? L"" : stem.substr(0, slash + 1);
  std::error_code error;
  std::filesystem::create_directories(dir.Native(name).parent_path(), error);
  const std::uint32_t sectors = kBaseSectors / static_cast<std::uint32_t>(extents);
  std::string lines;
  try {
    for (int i = 1; i <= extents; ++i) {
      const std::wstring data =
          extents == 1 ? stem + L"-flat.vmdk" : stem + L"-f00" + std::to_wstring(i) + L".vmdk";
      dir.WriteFile(data, std::string(sectors * 512, '\0'));
      lines += "RW " + std::to_string(sectors) + " FLAT \"" +
               ToShiftJis(data.substr(folder.size())) + "\" 0\n";
    }
    dir.WriteFile(name, std::string("# Disk DescriptorFile\n"
                                    "version=1\n"
                                    "CID=1234abcd\n"
                                    "parentCID=ffffffff\n"
                                    "createType=\"") +
                            (extents == 1 ? "monolithicFlat" : "twoGbMaxExtentFlat") +
                            "\"\n"
                            "\n"
                            "# Extent description\n" +
                            lines +
                            "\n"
                            "# The Disk Data Base\n"
                            "#DDB\n"
                            "\n"
                            "ddb.virtualHWVersion = \"4\"\n"
                            "ddb.geometry.cylinders = \"2\"\n"
                            "ddb.geometry.heads = \"16\"\n"
                            "ddb.geometry.sectors = \"63\"\n"
                            "ddb.adapterType = \"ide\"\n");
  } catch (const std::runtime_error&) {
    return false;
  }
  return true;
}

bool MakeChildDisk(const TempFolder& dir, const std::wstring& parent, const std::wstring& child) {
  std::error_code error;
  std::filesystem::create_directories(dir.Native(child).parent_path(), error);
  VmdkImage* image = nullptr;
  if (VmdkImageOpen(&image, dir.Engine(parent).c_str(), true, VMDK_PARENT_OPEN, nullptr,
                    nullptr) != DISK_OK) {
    return false;
  }
  const DiskResult made =
      VmdkCreateChild(image, dir.Engine(parent).c_str(), dir.Engine(child).c_str(), false);
  VmdkImageClose(image);
  return made == DISK_OK;
}

std::string ChildHint(const TempFolder& dir, const std::wstring& child, bool* parentOpens) {
  VmdkImage* image = nullptr;
  if (VmdkImageOpen(&image, dir.Engine(child).c_str(), true, VMDK_PARENT_TOLERATE, nullptr,
                    nullptr) != DISK_OK) {
    return "<does not open>";
  }
  const std::string hint(reinterpret_cast<const char*>(image->descriptor.parentFileNameHint.data),
                         image->descriptor.parentFileNameHint.length);
  *parentOpens = !image->parentMissing;
  VmdkImageClose(image);
  return hint;
}

}  // namespace qvt::test
