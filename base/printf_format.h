// The format-checking archetype of printf-like functions: mingw's own
// printf checking is the Microsoft one, while this code's formatting
// (vsnprintf with __USE_MINGW_ANSI_STDIO) is the C99 one everywhere.
#pragma once

#if defined(__MINGW32__)
#define VELMIRA_PRINTF gnu_printf
#else
#define VELMIRA_PRINTF printf
#endif
