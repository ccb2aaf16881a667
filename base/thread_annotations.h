// Lock annotations for clang's thread-safety analysis (-Wthread-safety):
// which capability guards a field, which a function needs, takes or lets
// go. Under any other compiler they expand to nothing. The build checks
// them with VELMIRA_THREAD_SAFETY=ON (clang only).
#pragma once

#if defined(__clang__)
#define VELMIRA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VELMIRA_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(x) VELMIRA_THREAD_ANNOTATION(capability(x))
// A type whose objects hold a lock for their lifetime.
#define SCOPED_CAPABILITY VELMIRA_THREAD_ANNOTATION(scoped_lockable)
// The field or variable is read and written only with the lock held.
#define GUARDED_BY(x) VELMIRA_THREAD_ANNOTATION(guarded_by(x))
// What the pointer points to is read and written only with the lock held.
#define PT_GUARDED_BY(x) VELMIRA_THREAD_ANNOTATION(pt_guarded_by(x))
// The caller holds the locks.
#define REQUIRES(...) VELMIRA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller holds the locks, shared or exclusive.
#define REQUIRES_SHARED(...) VELMIRA_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// The caller does not hold the locks (the function takes them).
#define EXCLUDES(...) VELMIRA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes the locks and returns holding them.
#define ACQUIRE(...) VELMIRA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The function takes the locks shared and returns holding them.
#define ACQUIRE_SHARED(...) VELMIRA_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
// The function lets go of locks the caller holds.
#define RELEASE(...) VELMIRA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The function lets go of locks the caller holds shared.
#define RELEASE_SHARED(...) VELMIRA_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// The function takes the locks when it returns the value given.
#define TRY_ACQUIRE(...) VELMIRA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The function returns a reference to the lock named.
#define RETURN_CAPABILITY(x) VELMIRA_THREAD_ANNOTATION(lock_returned(x))
// The analysis is told the lock is held here (a check the type cannot make).
#define ASSERT_CAPABILITY(x) VELMIRA_THREAD_ANNOTATION(assert_capability(x))
// The function is left out of the analysis; say why beside it.
#define NO_THREAD_SAFETY_ANALYSIS VELMIRA_THREAD_ANNOTATION(no_thread_safety_analysis)
