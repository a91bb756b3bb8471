#pragma once
// The sector table: which candidates of a step survive into the next front. Candidates heading for
// one target are binned by their bearing in that target's frame, by a key (the tack side when the
// options' tack_key is on) and by a class (the orders used inside a night window). Each slot keeps up
// to `labels` candidates that no other candidate of the slot, or of a lower class of the same bin and
// key, dominates.
//
// A dominates B when A.progress >= B.progress and A.stamina >= B.stamina - tolerance.
//
// One table per target for the merge of a step and one per worker thread for the expansion jobs. The
// flat arrays are reused: configure only grows them, and draining leaves the table empty for the next
// job without freeing anything.
//
// A table for a target that land hides from some of its candidates has shadowed slots as well, after
// the clear ones: bins twice as wide across the fan, then round the rest of the circle, each with its
// keys and classes. A candidate in the shadow is ranked by its distance over water, so it is
// compared only with others in the shadow: it never evicts a clear candidate, nor is evicted by one.
// Without shadowed slots the table is laid out as if they did not exist.
//
// A table may also hold reserve slots, after the shadowed ones: bins as wide as the shadowed ones
// round the whole circle, for the candidates in a shadow that are farther over water than the leg
// origin. They are ranked by their distance from the leg origin (the plain isochrone's measure, which
// needs no water field to be right about the way), and only meet one another. A search keeps them
// for a target whose front found no way by the water field; without them the table is laid out as if
// they did not exist.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "route/options.h"
#include "route/search_records.h"

namespace orvane::route {

inline constexpr uint32_t kEmptySlot = 0xFFFFFFFF;
// A slot number that no table holds: what slot_of gives for an angle that is not a number.
inline constexpr uint32_t kNoSlot = 0xFFFFFFFF;

// A kept candidate with its slot, as the expansion hands it back.
struct SlotCandidate {
    uint32_t slot = 0;
    Candidate candidate;
};

class SectorTable {
public:
    SectorTable() = default;
    // An empty table for `sectors` sectors across 360 degrees, with the options' fan, tack key, labels
    // and tolerance, and `classes` classes (at least 1).
    SectorTable(uint64_t sectors, const RouteOptions& options, uint64_t classes, bool shadowed = false,
                bool reserve = false);

    // Sets up the table for a new step (emptying it), with shadowed slots or without, and with reserve
    // slots or without (a table with reserve slots has shadowed ones too); the arrays grow to the new
    // slot count, never shrink.
    void configure(uint64_t sectors, const RouteOptions& options, uint64_t classes, bool shadowed = false,
                   bool reserve = false);

    // The slot of an angle in the target's frame (degrees, -fan..fan), a tack side and a class; the bin
    // is floor((fan + angle) / width) clamped to the table, the class capped at classes - 1. kNoSlot
    // for an angle that is not a number.
    uint32_t slot_of(double angle, uint8_t side, uint64_t klass) const;
    // The shadowed slot of an angle (degrees, -180..180): one of the shadowed bins across the fan, or
    // of those that follow them round the rest of the circle beyond it. Its number depends only on
    // the step's bins, keys and classes, so any table of the step can place a candidate for another
    // target; only a table with shadowed slots takes it. kNoSlot for an angle that is not a number.
    uint32_t shadowed_slot_of(double angle, uint8_t side, uint64_t klass) const;
    // The reserve slot of an angle (degrees, -180..180): one of the reserve bins round the circle from
    // -180. Numbered after every shadowed slot, alike in every table of the step; only a table with
    // reserve slots takes it. kNoSlot for an angle that is not a number.
    uint32_t reserve_slot_of(double angle, uint8_t side, uint64_t klass) const;
    bool is_shadowed(uint32_t slot) const { return slot >= clear_slots_ && slot < reserve_first(); }
    bool is_reserve(uint32_t slot) const { return slot >= reserve_first(); }
    // The sector a front point of the slot records: its bin, for a shadowed slot its bin counted after
    // every clear bin and a gap of two, for a reserve slot after every shadowed bin and another gap, so
    // that the isochrone lines never join points of two kinds.
    uint64_t bin_of_slot(uint32_t slot) const {
        if (slot < clear_slots_) return slot / classes_ / keys_;
        if (slot < reserve_first()) return bins_ + 3 + (slot - clear_slots_) / classes_ / keys_;
        return bins_ + 3 + shadowed_bins() + 3 + (slot - reserve_first()) / classes_ / keys_;
    }
    // Which of `parts` stretches of consecutive bins holds the slot, the clear, the shadowed and the
    // reserve bins each cut into `parts` stretches: the merge of a step runs one job per stretch.
    size_t stretch_of(uint32_t slot, size_t parts) const {
        const uint64_t n = parts > 0 ? parts : 1;
        if (slot < clear_slots_) return static_cast<size_t>(slot / classes_ / keys_ / ((bins_ + n - 1) / n));
        if (slot < reserve_first()) {
            const uint64_t per = (shadowed_bins() + n - 1) / n;
            return static_cast<size_t>(std::min<uint64_t>((slot - clear_slots_) / classes_ / keys_ / per, n - 1));
        }
        const uint64_t per = (reserve_bins_ + n - 1) / n;
        return static_cast<size_t>(std::min<uint64_t>((slot - reserve_first()) / classes_ / keys_ / per, n - 1));
    }

    // Whether a candidate with this progress and stamina could enter the slot: no entry of a lower
    // class of its bin and key, nor of its own slot, dominates it, and its own slot does not already
    // hold `labels` entries of strictly greater progress. Lets the expansion skip the path tests of
    // candidates that would be dropped.
    bool admits(uint32_t slot, double progress, double stamina) const;

    // Offers one candidate. A slot outside the table or a progress that is not a number is refused.
    void insert(uint32_t slot, const Candidate& c);

    // Appends the kept candidates to `out`, slots in the order in which they were first filled, each
    // slot's entries in stored order; the table is left empty.
    void drain(std::vector<SlotCandidate>& out);
    // Appends the kept candidates in slot order (slot 0 first), within a slot in stored order, as two
    // parallel lists; the table is left empty.
    void drain_front(std::vector<BoatState>& states, std::vector<FrontPoint>& points);
    // The same into arrays of kept() entries each, for a caller that places several tables' candidates.
    void drain_front(BoatState* states, FrontPoint* points);
    // Consumes the table: its kept candidates in slot order.
    std::pair<std::vector<BoatState>, std::vector<FrontPoint>> into_front() &&;
    // Empties the table, keeping its arrays.
    void clear();

    uint64_t slot_count() const {
        if (reserve_) return reserve_first() + reserve_bins_ * keys_ * classes_;
        return clear_slots_ + (shadowed_ ? shadowed_bins() * keys_ * classes_ : 0);
    }
    uint8_t count(uint32_t slot) const { return counts_[slot]; }
    // The entries of an occupied slot, in stored order (largest progress first).
    const Candidate* entries(uint32_t slot) const { return pool_.data() + slots_[slot]; }
    bool empty() const { return used_.empty(); }
    size_t kept() const;

    uint64_t bins() const { return bins_; }
    // Bins of the shadowed slots, twice as wide as the clear ones: across the fan, then round the rest
    // of the circle.
    uint64_t shadowed_bins() const { return fan_shadowed_bins_ + extra_bins_; }
    // Bins of the reserve slots, as wide as the shadowed ones, round the whole circle.
    uint64_t reserve_bins() const { return reserve_bins_; }
    bool shadowed() const { return shadowed_; }
    bool reserve() const { return reserve_; }
    double width() const { return width_; }
    double fan() const { return fan_; }
    uint64_t keys() const { return keys_; }
    uint64_t classes() const { return classes_; }
    uint64_t labels() const { return labels_; }
    double tolerance() const { return tolerance_; }

private:
    bool dominates(const Candidate& a, double progress, double stamina) const {
        return a.progress >= progress && a.state.stamina >= stamina - tolerance_;
    }
    // Whether an entry of a lower class of the slot's bin and key dominates the candidate.
    bool dominated_below(uint32_t slot, double progress, double stamina) const;
    // The first reserve slot: after every shadowed slot, whether this table has them or not.
    uint64_t reserve_first() const { return clear_slots_ + shadowed_bins() * keys_ * classes_; }

    std::vector<uint32_t> slots_;  // per slot its first pool entry, kEmptySlot when empty
    std::vector<uint8_t> counts_;  // per slot the candidates held
    std::vector<uint64_t> used_;   // slots in the order in which they became occupied
    std::vector<Candidate> pool_;  // each occupied slot owns `labels` consecutive entries
    uint64_t bins_ = 1;
    uint64_t fan_shadowed_bins_ = 1;  // shadowed bins across the fan
    uint64_t extra_bins_ = 0;         // ... and beyond it
    uint64_t reserve_bins_ = 1;       // reserve bins round the circle
    uint64_t clear_slots_ = 1;   // bins x keys x classes; the shadowed slots follow
    bool shadowed_ = false;
    bool reserve_ = false;
    double width_ = 360;
    double fan_ = 110;
    uint64_t keys_ = 1;
    uint64_t classes_ = 1;
    uint64_t labels_ = 1;
    double tolerance_ = 1;
};

}  // namespace orvane::route
