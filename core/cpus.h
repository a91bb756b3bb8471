#pragma once
// How many CPUs this process may run on: the count of its affinity mask, as nproc gives it, so that a
// program started under taskset or in a container limited to two CPUs sizes its pools to two, not to
// every core of the machine.

namespace orvane::core {

// The CPUs in the calling thread's affinity mask (which the threads it starts inherit); the
// machine's count when the mask cannot be read; 0 when neither can be told.
unsigned available_cpus();

}  // namespace orvane::core
