// Preloaded into a run of aggtool by the tests, to make the system refuse
// threads the way it does when a user's processes reach their limit
// (RLIMIT_NPROC) or the machine's threads run out:
//
// - AGGREGATE_THREADS_ALLOWED=N: the first N threads the process starts
//   start; every later pthread_create fails with EAGAIN.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using create_function = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<long> started{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*start)(void*), void* arg) {
  static const create_function next =
      reinterpret_cast<create_function>(::dlsym(RTLD_NEXT, "pthread_create"));
  const char* allowed = std::getenv("AGGREGATE_THREADS_ALLOWED");
  if (allowed != nullptr && started.fetch_add(1) >= std::atol(allowed)) return EAGAIN;
  return next(thread, attr, start, arg);
}
