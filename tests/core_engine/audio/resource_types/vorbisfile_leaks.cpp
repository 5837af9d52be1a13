// libvorbisfile loses its list of serial numbers when a chained link's
// headers are broken and the open fails; the test of that case would report
// it. Leaks of our own code still fail the tests.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvorbisfile.so\n";
}
