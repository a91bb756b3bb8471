#pragma once
// The on-disk archive of downloaded messages, below the data directory:
//   archive/<model>/<product>/<YYYYMMDD>/<HH>/f<lead, 3 digits or more>/<Quantity::id>.grb2
// with the unit's inventory beside its messages. Files are written under a ".part" name and renamed
// into place; a catalogue row is only ever inserted for a file already in place.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <string>

#include "core/error.h"
#include "core/file.h"
#include "core/time.h"
#include "fetch/catalogue.h"
#include "fetch/model.h"
#include "fetch/plan.h"

namespace orvane::fetch {

// The unit's directory: data_dir/archive/<model>/<product>/<date>/<hour>/f<lead>.
std::filesystem::path archive_path(const std::filesystem::path& data_dir, const Unit& unit);
// The catalogue's text of a path: relative to data_dir when below it, components joined by "/".
std::string archive_relative_path(const std::filesystem::path& data_dir, const std::filesystem::path& path);
// The file a catalogue row's stored path names, for every reader and remover of the archive's files:
// data_dir joined with a relative, "/"-joined path below "archive/" that holds no empty, "." or ".."
// component and no NUL byte, and whose real location, every link on the way followed, lies below the
// archive folder's own real location (a link to elsewhere in the archive is followed). A row is
// trusted no further: a damaged or planted catalogue may name any file of the user's. The error says
// what is wrong without the path: "the catalogue names no file of the archive: the path is absolute".
core::Result<std::filesystem::path> stored_file(const std::filesystem::path& data_dir, std::string_view stored);
// The same for a row's stored message: a path column that holds no text is refused as naming no
// file ("the catalogue names no file of the archive: column 0 (path): expected text, found null").
core::Result<std::filesystem::path> stored_file(const std::filesystem::path& data_dir, const StoredMessage& stored);
// Whether a path below data_dir/archive stays there once its links are followed, as stored_file
// checks it: for the folders the clean-up removes. "the path leads out of archive/ through a link".
core::Status inside_archive(const std::filesystem::path& data_dir, const std::filesystem::path& path);
// Archive files are written through core's ".part" sibling and rename.
using core::store_part;

struct RetireCounts {
    uint64_t cycles = 0;
    uint64_t messages = 0;
    uint64_t bytes = 0;
    // Cycle folders older than the cutoff that no catalogue row named (left by a clean-up stopped
    // between a cycle's rows and its files, or never catalogued), removed with their files.
    uint64_t folders = 0;

    bool operator==(const RetireCounts&) const = default;
};

// Removes every cycle of the model older than the cutoff from the catalogue (rows first) and from the
// archive, then the product's cycle folders older than the cutoff that the catalogue does not know
// (a folder it still names stays, and so does anything not named as a cycle folder), then sweeps the
// emptied date directories of each product.
core::Result<RetireCounts> retire_before(const std::filesystem::path& data_dir, Catalogue& catalogue,
                                         const Model& model, core::Instant cutoff);
// Removes the directory when it holds nothing but ".DS_Store" files (removed first); else leaves it.
core::Status remove_empty_dir(const std::filesystem::path& dir);

struct CataloguedAgain {
    uint64_t messages = 0;  // rows written
    uint64_t left_out = 0;  // files in a message's place that are no whole GRIB2 message
    bool operator==(const CataloguedAgain&) const = default;
};

// Catalogues the messages the archive holds, for a catalogue made anew (Catalogue::open_or_replace's
// fill, inside the transaction that writes it whole): every regular file
// archive/<model>/<product>/<YYYYMMDD>/<HH>/f<lead>/<Quantity::id>.grb2 of a registered model and
// product whose bytes are framed as one GRIB2 message gets its row (the mirror it came from is not
// known: the source "archive", message 1 at offset 0, fetched when the file was last written). A file
// cut short or otherwise unframed is left out, so it is fetched again; anything else there is left
// alone. Fails with the catalogue's error.
core::Result<CataloguedAgain> catalogue_archive(const std::filesystem::path& data_dir, Catalogue& catalogue);

}  // namespace orvane::fetch
