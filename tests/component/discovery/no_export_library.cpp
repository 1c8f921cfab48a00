// A library that loads but offers none of the file system exports.
extern "C" __attribute__((visibility("default"))) int no_file_system_here() {
  return 0;
}
