// Compiled, never linked: a reader of runs must not compile the decoded GRIB field. Were wind/run.h to
// include grib/field.h again, this second definition of the field would stop the build.
#include "wind/run.h"
#include "wind/store.h"

namespace orvane::grib {
struct GribField {
    int only_here;
};
}  // namespace orvane::grib
