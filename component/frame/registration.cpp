#include "component/frame/registration.h"

#include "component/frame/frame_texts.h"
#include "platform/com/guid_string.h"

namespace osprey::frame {
namespace {

namespace reg = platform::registry;

// Longest subkey name the deletion handles, in bytes.
constexpr std::size_t kMaxSubkeyName = 256;

bool write_key_with_default(reg::Registry& registry, const reg::Key& parent,
                            const std::string& subkey, const std::string& text, reg::Key* key) {
  if (registry.create_key(parent, subkey, reg::REG_OPTION_NON_VOLATILE, reg::KEY_ALL_ACCESS, key) !=
      reg::ERROR_SUCCESS)
    return false;
  return registry.set_value(*key, "", reg::Value::sz(text)) == reg::ERROR_SUCCESS;
}

// Deletes `subkey` of `parent` with everything under it; the first failure
// ends the deletion and is returned.
reg::LSTATUS delete_tree(reg::Registry& registry, const reg::Key& parent,
                         const std::string& subkey) {
  reg::Key key;
  reg::LSTATUS status = registry.open_key(parent, subkey, reg::KEY_ALL_ACCESS, &key);
  if (status != reg::ERROR_SUCCESS)
    return status;
  std::string child;
  while ((status = registry.enum_key(key, 0, &child, kMaxSubkeyName)) == reg::ERROR_SUCCESS) {
    status = delete_tree(registry, key, child);
    if (status != reg::ERROR_SUCCESS)
      return status;
  }
  if (status != reg::ERROR_NO_MORE_ITEMS)
    return status;
  return registry.delete_key(parent, subkey);
}

}  // namespace

std::string class_key_path() {
  return texts::kClsidKeyPrefix + platform::com::guid_to_string(CLSID_Osprey);
}

HRESULT register_class(reg::Registry& registry, const std::string& library_path) {
  reg::Key class_key;
  if (!write_key_with_default(registry, reg::HKEY_CLASSES_ROOT, class_key_path(),
                              texts::kClassDescription, &class_key))
    return SELFREG_E_CLASS;
  // An empty path would register a class that can never be loaded.
  if (library_path.empty())
    return SELFREG_E_CLASS;
  reg::Key server_key;
  if (!write_key_with_default(registry, class_key, texts::kInprocServerKey, library_path,
                              &server_key))
    return SELFREG_E_CLASS;
  return S_OK;
}

HRESULT unregister_class(reg::Registry& registry) {
  delete_tree(registry, reg::HKEY_CLASSES_ROOT, class_key_path());
  return S_OK;
}

}  // namespace osprey::frame
