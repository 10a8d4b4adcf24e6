// Marks the functions the shared library exports; everything else is hidden.
#pragma once

#if defined(HEVRIT_STATIC_DEFINE)
#define HEVRIT_API
#else
#define HEVRIT_API __attribute__((visibility("default")))
#endif
