/*
 * Runs the tool's reg query and reg delete subcommands against the current registry.
 * run_reg_command picks the subcommand from the first word using reg::names_equal. query and
 * remove each parse their own words, return kUsage for a shape they do not accept, and print
 * failures through report, which maps a status to reg-style wording. Any kUsage result, an unknown
 * subcommand included, prints the usage line once at the top level.
 */
#include "tools/osprey/registry_commands.h"

#include <cstdio>

#include "platform/registry/failure_text.h"
#include "platform/registry/key_path.h"
#include "platform/registry/key_tree.h"
#include "platform/registry/reg_query.h"
#include "platform/registry/registry.h"

namespace osprey::tool {
namespace {

namespace reg = platform::registry;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// A switch matches with either prefix: for "/s" both "/s" and "-s" match, because the name's first
// character is replaced by a dash.
bool is_switch(const std::string& word, const char* name) {
  return reg::names_equal(word, name) || reg::names_equal(word, std::string("-") + (name + 1));
}

// Path and parameter errors get failure_text with no store name; other failures name the store the
// registry reports as failed.
void report(reg::LSTATUS status, const std::string& key) {
  if (status == reg::ERROR_FILE_NOT_FOUND)
    std::fprintf(stderr, "ERROR: The system was unable to find the specified registry key: %s\n",
                 key.c_str());
  else if (status == reg::ERROR_ACCESS_DENIED)
    std::fprintf(stderr, "ERROR: Access is denied: %s\n", key.c_str());
  else if (status == reg::ERROR_BAD_PATHNAME || status == reg::ERROR_INVALID_PARAMETER)
    std::fprintf(stderr, "ERROR: Invalid key name: %s: %s\n", key.c_str(),
                 reg::failure_text(status, "").c_str());
  else
    std::fprintf(stderr, "ERROR: %s: %s\n", key.c_str(),
                 reg::failure_text(status, reg::current().failed_store()).c_str());
}

int query(const std::vector<std::string>& arguments) {
  bool recursive = false;
  std::string key;
  // Words after the subcommand are the /s switch, which may repeat, or the single key; a second
  // key is a usage error.
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (is_switch(arguments[i], "/s"))
      recursive = true;
    else if (key.empty())
      key = arguments[i];
    else
      return kUsage;
  }
  if (key.empty())
    return kUsage;
  std::string text;
  reg::LSTATUS status = reg::render_reg_query(reg::current(), key, recursive, &text);
  if (status != reg::ERROR_SUCCESS) {
    report(status, key);
    return kFailed;
  }
  // The rendered text is written only on success, so a failure leaves stdout empty.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int remove(const std::vector<std::string>& arguments) {
  std::string key;
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (is_switch(arguments[i], "/f"))
      continue;  // never asks: there is nothing to confirm on a command line run by scripts
    if (!key.empty())
      return kUsage;
    key = arguments[i];
  }
  // The key is parsed before deletion, so a malformed path is reported as an invalid key name and
  // never reaches the tree deletion.
  std::optional<reg::KeyPath> path = reg::parse_key_path(key);
  if (!path) {
    report(reg::ERROR_BAD_PATHNAME, key);
    return kFailed;
  }
  // A path naming only a root has an empty subkey, and it is refused before delete_key_tree is
  // called.
  if (path->subkey.empty()) {
    std::fprintf(stderr, "ERROR: A root key cannot be deleted: %s\n", key.c_str());
    return kFailed;
  }
  reg::LSTATUS status =
      reg::delete_key_tree(reg::current(), reg::predefined_key(path->root), path->subkey);
  if (status != reg::ERROR_SUCCESS) {
    report(status, key);
    return kFailed;
  }
  std::printf("The operation completed successfully.\n");
  return 0;
}

}  // namespace

int run_reg_command(const std::vector<std::string>& arguments) {
  int status = kUsage;
  if (!arguments.empty() && reg::names_equal(arguments[0], "query"))
    status = query(arguments);
  else if (!arguments.empty() && reg::names_equal(arguments[0], "delete"))
    status = remove(arguments);
  // Both subcommands and the unknown-subcommand case share this single usage message.
  if (status == kUsage)
    std::fprintf(stderr, "Usage: osprey reg query KEY [/s] | osprey reg delete KEY [/f]\n");
  return status;
}

}  // namespace osprey::tool
