#pragma once

// KALAMO_UNDER_SANITIZER is defined in a build with AddressSanitizer, where
// the tests that run over whole source trees take a smaller sample.
#if defined(__SANITIZE_ADDRESS__)
#define KALAMO_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KALAMO_UNDER_SANITIZER 1
#endif
#endif
