#include "ChildDiskKit.h"

#include <filesystem>
#include <stdexcept>

#include "PathForms.h"
#include "VmdkCreateChild.h"
#include "VmdkImage.h"

namespace qvt::test {

bool WriteFlatBase(const TempFolder& dir, const std::wstring& name) {
  const std::wstring data = name.substr(0, name.size() - 5) + L"-flat.vmdk";
  const std::size_t slash = data.rfind(L'\\');
  const std::wstring dataName = slash == std::wstring::npos ? data : data.substr(slash + 1);
  std::error_code error;
  std::filesystem::create_directories(dir.Native(name).parent_path(), error);
  try {
    dir.WriteFile(data, std::string(kBaseSectors * 512, '\0'));
    dir.WriteFile(name,
                  "# Disk DescriptorFile\n"
                  "version=1\n"
                  "CID=1234abcd\n"
                  "parentCID=ffffffff\n"
                  "createType=\"monolithicFlat\"\n"
                  "\n"
                  "# Extent description\n"
                  "RW " + std::to_string(kBaseSectors) + " FLAT \"" + ToShiftJis(dataName) +
                      "\" 0\n"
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
