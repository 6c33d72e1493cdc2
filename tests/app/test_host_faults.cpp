// Faults that the tests of velkor_test_host ask for through its environment, to make start-ups
// that this machine cannot make for real:
//   VELK_TEST_FLOCK_ERRNO=<n>  the data folder's lock fails with errno n, as on a network or FUSE
//                              folder whose file system has no such locks (ENOLCK, EOPNOTSUPP), or
//                              as for a folder that cannot be opened (EACCES: another user's).
#include <cerrno>
#include <cstdlib>

#include "platform/safe_write.h"

namespace {

int flock_errno = 0;

int failing_flock(int, int) {
  errno = flock_errno;
  return -1;
}

const bool installed = [] {
  const char* text = std::getenv("VELK_TEST_FLOCK_ERRNO");
  if (text != nullptr && *text != '\0') {
    flock_errno = std::atoi(text);
    platform::set_flock_call(failing_flock);
  }
  return true;
}();

}  // namespace
