// A shared library that is no extension: it lacks "initialize" and
// "deinitialize".

extern "C" int orv_test_plain_value() {
  return 7;
}
