// A shared library without DllGetClassObject.
extern "C" __attribute__((visibility("default"))) int not_a_server() {
  return 0;
}
