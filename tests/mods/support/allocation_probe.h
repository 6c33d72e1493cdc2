#pragma once
// The largest single allocation made through operator new while a probe lives. Linking this
// library replaces the program's operator new and delete (malloc and free beneath).
#include <cstddef>

namespace modtest {

class LargestAllocation {
 public:
  LargestAllocation();  // starts watching from zero
  ~LargestAllocation();
  LargestAllocation(const LargestAllocation&) = delete;
  LargestAllocation& operator=(const LargestAllocation&) = delete;
  size_t bytes() const;
};

}  // namespace modtest
