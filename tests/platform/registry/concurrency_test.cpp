/*
 * Checks that the file-backed registry store survives several processes using it at once. Two
 * forked writers each add kKeysPerWriter keys and values under one shared key, and none may be
 * lost. A third writer is killed with SIGKILL partway through. The store must still open, hold
 * every finished key with its value, and accept new keys afterwards.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"
#include "tests/platform/registry/temp_store.h"

namespace reg = platform::registry;
using reg::Key;

namespace {

// With two writers, the shared key must end up with 2 × 150 = 300 subkeys.
constexpr int kKeysPerWriter = 150;

// Writes keys "<writer>-<n>" and one value per key into a shared key; calls
// `after_each` with the count written. Returns false on the first failure.
template <typename AfterEach>
bool write_keys(const std::string& path, const std::string& writer, AfterEach after_each) {
  reg::Registry registry(path);
  Key shared;
  if (registry.create_key(reg::HKEY_LOCAL_MACHINE, "Shared", 0, reg::KEY_ALL_ACCESS, &shared) !=
      reg::ERROR_SUCCESS)
    return false;
  for (int n = 0; n < kKeysPerWriter; ++n) {
    std::string name = writer + "-" + std::to_string(n);
    Key key;
    if (registry.create_key(shared, name, 0, reg::KEY_ALL_ACCESS, &key) != reg::ERROR_SUCCESS ||
        registry.set_value(shared, name, reg::Value::dword(static_cast<uint32_t>(n))) !=
            reg::ERROR_SUCCESS)
      return false;
    // Called only after both the key and its value were written. A count of n therefore means keys
    // 0 to n-1 are complete.
    after_each(n + 1);
  }
  return true;
}

pid_t start_writer(const std::string& path, const std::string& writer) {
  // The child leaves with _exit. This skips the atexit handlers and stdio buffers it inherited
  // from the test process, so the exit code carries only the outcome of write_keys.
  pid_t pid = fork();
  if (pid == 0)
    _exit(write_keys(path, writer, [](int) {}) ? 0 : 1);
  return pid;
}

int count_subkeys(reg::Registry& registry, const Key& key) {
  std::string name;
  int count = 0;
  // Enumerates indices from 0 until enum_key stops succeeding. The count is the first index that
  // fails.
  while (registry.enum_key(key, static_cast<uint32_t>(count), &name) == reg::ERROR_SUCCESS)
    ++count;
  return count;
}

TEST(RegistryConcurrency, TwoProcessesWritingAtOnceLoseNothing) {
  TempStore store;
  pid_t first = start_writer(store.path(), "a");
  pid_t second = start_writer(store.path(), "b");
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  for (pid_t pid : {first, second}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  reg::Registry registry(store.path());
  Key shared;
  ASSERT_EQ(registry.open_key(reg::HKEY_LOCAL_MACHINE, "Shared", reg::KEY_READ, &shared),
            reg::ERROR_SUCCESS);
  EXPECT_EQ(count_subkeys(registry, shared), 2 * kKeysPerWriter);
  for (const char* writer : {"a", "b"}) {
    for (int n = 0; n < kKeysPerWriter; ++n) {
      reg::Value value;
      std::string name = std::string(writer) + "-" + std::to_string(n);
      ASSERT_EQ(registry.query_value(shared, name, &value), reg::ERROR_SUCCESS) << name;
      EXPECT_EQ(value.as_dword(), static_cast<uint32_t>(n));
    }
  }
}

TEST(RegistryConcurrency, AWriterKilledMidwayLeavesAWholeStore) {
  TempStore store;
  int pipe_ends[2];
  // The pipe lets the child tell the parent that 20 complete keys exist, so the kill lands after
  // that point.
  ASSERT_EQ(pipe(pipe_ends), 0);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(pipe_ends[0]);
    write_keys(store.path(), "w", [&](int written) {
      if (written == 20) {
        char ready = 1;
        (void)!write(pipe_ends[1], &ready, 1);
      }
    });
    _exit(0);
  }
  // The parent drops its write end. If the child dies before signalling, read returns 0 instead of
  // hanging, and the assert fails.
  close(pipe_ends[1]);
  char ready = 0;
  ASSERT_EQ(read(pipe_ends[0], &ready, 1), 1);
  kill(writer, SIGKILL);  // somewhere after the 20th key
  int status = 0;
  // The child is reaped before the store is reopened, so no process is still writing to it.
  waitpid(writer, &status, 0);
  close(pipe_ends[0]);

  reg::Registry registry(store.path());
  Key shared;
  ASSERT_EQ(registry.open_key(reg::HKEY_LOCAL_MACHINE, "Shared", reg::KEY_ALL_ACCESS, &shared),
            reg::ERROR_SUCCESS);
  int keys = count_subkeys(registry, shared);
  EXPECT_GE(keys, 20);
  // Every key up to the last one written is there with its value; at most
  // the last key lacks its value.
  for (int n = 0; n + 1 < keys; ++n) {
    reg::Value value;
    EXPECT_EQ(registry.query_value(shared, "w-" + std::to_string(n), &value), reg::ERROR_SUCCESS);
  }
  Key key;
  // Creating a new key after the kill proves the store still accepts writes.
  EXPECT_EQ(registry.create_key(shared, "after", 0, reg::KEY_ALL_ACCESS, &key), reg::ERROR_SUCCESS);
}

}  // namespace
