#include "DialogTemplateResource.h"

#include <new>

#include "DialogFont.h"
#include "DialogTemplate.h"

namespace qvt::win32 {

const DLGTEMPLATE* LoadDialogTemplateInDialogFont(int templateId,
                                                  std::vector<std::uint8_t>* storage) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(templateId), RT_DIALOG);
  if (resource == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(instance, resource);
  const DWORD size = SizeofResource(instance, resource);
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
  if (bytes == nullptr || size == 0) return nullptr;

  try {
    if (CopyDialogTemplateWithFont(bytes, size, ProgramDialogFont(), storage)) {
      // Vector storage comes from operator new, aligned well past the DWORD
      // the system needs.
      return reinterpret_cast<const DLGTEMPLATE*>(storage->data());
    }
  } catch (const std::bad_alloc&) {
    // Fall through to the template as it is.
  }
  return reinterpret_cast<const DLGTEMPLATE*>(bytes);
}

}  // namespace qvt::win32
