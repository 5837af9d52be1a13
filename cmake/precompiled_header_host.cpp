// Compiled only to build a precompiled header (orv_library_pch, orv_test_pch);
// never run.
int main() {
  return 0;
}
