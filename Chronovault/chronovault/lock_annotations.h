#pragma once
// Annotations that let Clang's thread-safety analysis check the core's lock
// discipline at compile time: which mutex guards a member, which locks a
// function needs held or must not hold, what a function or a scoped guard
// acquires and releases, and the order in which mutexes are taken. The core
// is compiled with the analysis as an error under Clang (Chronovault's
// CMakeLists.txt); on other compilers every macro expands to nothing.
//
// A mutex type must be declared a CAPABILITY and its guards SCOPED_CAPABILITY
// for the analysis to follow them (chronovault/checked_mutex.h).

#if defined(__has_attribute)
#if __has_attribute(capability) && __has_attribute(scoped_lockable)
#define VEXO_LOCK_ATTRIBUTE(x) __attribute__((x))
#endif
#endif
#ifndef VEXO_LOCK_ATTRIBUTE
#define VEXO_LOCK_ATTRIBUTE(x)
#endif

// A type whose objects are locks; `name` appears in the diagnostics.
#define CAPABILITY(name) VEXO_LOCK_ATTRIBUTE(capability(name))
// A type whose objects hold a lock for their lifetime.
#define SCOPED_CAPABILITY VEXO_LOCK_ATTRIBUTE(scoped_lockable)

// The member is read only with the lock held (at least shared) and written
// only with it held exclusively.
#define GUARDED_BY(lock) VEXO_LOCK_ATTRIBUTE(guarded_by(lock))
// The same for what the pointer member points at.
#define PT_GUARDED_BY(lock) VEXO_LOCK_ATTRIBUTE(pt_guarded_by(lock))

// Lock order: this mutex is taken before (after) the ones named, never the
// other way round.
#define ACQUIRED_BEFORE(...) VEXO_LOCK_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) VEXO_LOCK_ATTRIBUTE(acquired_after(__VA_ARGS__))

// The caller holds the locks, exclusively (REQUIRES) or at least shared.
#define REQUIRES(...) VEXO_LOCK_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) VEXO_LOCK_ATTRIBUTE(requires_shared_capability(__VA_ARGS__))
// The caller must not hold the locks: the function takes them itself.
#define EXCLUDES(...) VEXO_LOCK_ATTRIBUTE(locks_excluded(__VA_ARGS__))

// The function returns holding the locks it did not hold on entry (with no
// argument on a member: the object itself), or no longer holding them.
#define ACQUIRE(...) VEXO_LOCK_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) VEXO_LOCK_ATTRIBUTE(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) VEXO_LOCK_ATTRIBUTE(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) VEXO_LOCK_ATTRIBUTE(release_shared_capability(__VA_ARGS__))

// Turns the analysis off for one function whose locking it cannot follow;
// every use says why and what guards the function instead.
#define NO_THREAD_SAFETY_ANALYSIS VEXO_LOCK_ATTRIBUTE(no_thread_safety_analysis)
