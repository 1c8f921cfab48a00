/*
 * Builds the class's registry paths from the class identifier and writes or deletes them through
 * the given Registry, inside its batch so a failure leaves no half-written class. register_class
 * creates Software\Classes\CLSID\{...} with the description as its default value, then its
 * InprocServer32 subkey with the library path; unregister_class removes that tree.
 */
#include "component/frame/registration.h"

#include "component/frame/frame_texts.h"
#include "platform/com/guid_string.h"
#include "platform/registry/key_tree.h"

namespace osprey::frame {
namespace {

namespace reg = platform::registry;

constexpr char kClassesKey[] = "Software\\Classes\\";

reg::LSTATUS write_key_with_default(reg::Registry& registry, const reg::Key& parent,
                                    const std::string& subkey, const std::string& text,
                                    reg::Key* key) {
  // A nonzero status from create_key is returned as is, and the default value is not written.
  if (reg::LSTATUS status = registry.create_key(parent, subkey, reg::REG_OPTION_NON_VOLATILE,
                                                reg::KEY_ALL_ACCESS, key))
    return status;
  return registry.set_value(*key, "", reg::Value::sz(text));
}

}  // namespace

std::string class_key_path() {
  return texts::kClsidKeyPrefix + platform::com::guid_to_string(CLSID_Osprey);
}

std::string registered_class_path() {
  return kClassesKey + class_key_path();
}

HRESULT register_class(reg::Registry& registry, const std::string& library_path, reg::Root root) {
  // An empty path would register a class that can never be loaded.
  if (library_path.empty())
    return SELFREG_E_CLASS;
  reg::LSTATUS status = registry.batch(root, [&] {
    reg::Key class_key;
    reg::Key server_key;
    reg::LSTATUS written =
        write_key_with_default(registry, reg::predefined_key(root), registered_class_path(),
                               texts::kClassDescription, &class_key);
    // The server key is written only below a class key that was created.
    if (written == reg::ERROR_SUCCESS)
      written = write_key_with_default(registry, class_key, texts::kInprocServerKey, library_path,
                                       &server_key);
    return written;
  });
  // Any registry status other than success becomes SELFREG_E_CLASS.
  return status == reg::ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

HRESULT unregister_class(reg::Registry& registry, reg::Root root) {
  const reg::Key parent = reg::predefined_key(root);
  reg::Key key;
  // The key is opened first so an absent class is answered without starting a batch.
  reg::LSTATUS status = registry.open_key(parent, registered_class_path(), 0, &key);
  if (status == reg::ERROR_FILE_NOT_FOUND)
    return S_OK;  // nothing registered: nothing to remove, and no file is made for it
  // Any other open status skips the delete and ends in SELFREG_E_CLASS.
  if (status == reg::ERROR_SUCCESS)
    status = registry.batch(
        root, [&] { return reg::delete_key_tree(registry, parent, registered_class_path()); });
  // Not found here means another process removed it meanwhile.
  return status == reg::ERROR_SUCCESS || status == reg::ERROR_FILE_NOT_FOUND ? S_OK
                                                                             : SELFREG_E_CLASS;
}

}  // namespace osprey::frame
