#pragma once

// Which sanitizer this binary is built with, for GCC (__SANITIZE_*__) and
// clang (__has_feature) alike.
#if defined(__SANITIZE_ADDRESS__)
#define ORV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_TEST_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define ORV_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORV_TEST_TSAN 1
#endif
#endif
