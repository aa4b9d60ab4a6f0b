// Whether a sanitizer with its own allocator and fatal-signal handling is built in.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMARIN_FUZZ_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMARIN_FUZZ_SANITIZER 1
#endif
#endif
