/*
 * Sorts candidates into slots by direction, tack key and class, and keeps in each slot a short
 * list ordered by falling progress from which dominated entries are refused or evicted. A caller
 * configures the table, turns an angle into a slot number with one of the three slot functions,
 * can ask admits first, offers the candidate to insert and finally drains the survivors, which
 * empties the table for the next round. Slots store offsets into one shared pool, and the list of
 * used slots lets draining and clearing visit only what was filled. Nothing here locks, so a table
 * that is being changed belongs to one thread.
 */
#include "route/sectors.h"

#include <algorithm>
#include <cmath>

namespace orvane::route {

namespace {

// Bounds that keep a table addressable by a u32 slot whatever the options say.
constexpr uint64_t kMaxBins = uint64_t{1} << 20;
// The four groups of bins (clear, shadowed across the fan, shadowed beyond it, reserve) reach at
// most 4 x 2^20 bins; with 2 keys and 256 classes that is 2^31 slots, still below kNoSlot.
constexpr uint64_t kMaxClasses = 256;
// Shadowed bins are this many times as wide as the clear ones. Ranked by their distance over water,
// which favours no point for loitering, the candidates in a shadow need no finer bins: with the clear
// bins' width the shadowed points held near a cape doubled the front for no shorter route.
constexpr double kShadowedWidth = 2;

}  // namespace

SectorTable::SectorTable(uint64_t sectors, const RouteOptions& options, uint64_t classes, bool shadowed, bool reserve) {
    configure(sectors, options, classes, shadowed, reserve);
}

void SectorTable::configure(uint64_t sectors, const RouteOptions& options, uint64_t classes, bool shadowed,
                            bool reserve) {
    // Must come before the sizes change: it resets the slots filled under the old layout, so the
    // arrays hold only empty slots and the resizes below need to fill just the new tail.
    clear();
    // With 360 sectors and a fan of 110, clear bins are 1 degree wide and number 220; shadowed
    // bins are 2 degrees wide, 110 across the fan and 70 beyond it, and 180 reserve bins go round
    // the circle.
    width_ = 360.0 / static_cast<double>(std::max<uint64_t>(sectors, 1));
    fan_ = options.fan;
    double bins = std::ceil(2 * fan_ / width_);
    // A fan that is not a number or not positive still gives one bin.
    bins_ = bins >= 1 ? static_cast<uint64_t>(std::min(bins, static_cast<double>(kMaxBins))) : 1;
    keys_ = options.tack_key ? 2 : 1;
    classes_ = std::clamp<uint64_t>(classes, 1, kMaxClasses);
    // At most 255, because a slot's count is held in one byte.
    labels_ = std::clamp<uint64_t>(options.labels, 1, 255);
    tolerance_ = options.tolerance;
    clear_slots_ = bins_ * keys_ * classes_;
    const double shadowed_width = kShadowedWidth * width_;
    const double across = std::ceil(2 * fan_ / shadowed_width);
    fan_shadowed_bins_ = across >= 1 ? static_cast<uint64_t>(std::min(across, static_cast<double>(kMaxBins))) : 1;
    // The rest of the circle beyond the fan.
    const double rest = std::ceil((360 - 2 * fan_) / shadowed_width);
    extra_bins_ = rest >= 1 ? static_cast<uint64_t>(std::min(rest, static_cast<double>(kMaxBins))) : 0;
    const double round = std::ceil(360 / shadowed_width);
    reserve_bins_ = round >= 1 ? static_cast<uint64_t>(std::min(round, static_cast<double>(kMaxBins))) : 1;
    shadowed_ = shadowed || reserve;
    reserve_ = reserve;
    size_t n = static_cast<size_t>(slot_count());
    if (slots_.size() < n) slots_.resize(n, kEmptySlot);
    if (counts_.size() < n) counts_.resize(n, 0);
}

uint32_t SectorTable::slot_of(double angle, uint8_t side, uint64_t klass) const {
    if (std::isnan(angle)) return kNoSlot;
    double b = std::floor((fan_ + angle) / width_);
    // Clamped before the cast, since a negative value cannot be converted to an unsigned bin. With
    // 1 degree bins and a fan of 110, an angle of exactly 110 gives 220 and falls into the last
    // bin, 219.
    uint64_t bin = b <= 0 ? 0 : b >= static_cast<double>(bins_ - 1) ? bins_ - 1 : static_cast<uint64_t>(b);
    uint64_t key = keys_ == 2 ? (side != 0 ? 1 : 0) : 0;
    uint64_t k = std::min(klass, classes_ - 1);
    return static_cast<uint32_t>(k + classes_ * (key + keys_ * bin));
}

uint32_t SectorTable::shadowed_slot_of(double angle, uint8_t side, uint64_t klass) const {
    if (std::isnan(angle)) return kNoSlot;
    const double w = kShadowedWidth * width_;
    uint64_t bin;
    if (extra_bins_ == 0 || std::fabs(angle) <= fan_) {
        const double b = std::floor((fan_ + angle) / w);
        const uint64_t n = fan_shadowed_bins_;
        bin = b <= 0 ? 0 : b >= static_cast<double>(n - 1) ? n - 1 : static_cast<uint64_t>(b);
    } else {
        // Round from the fan's positive edge to its negative one.
        const double b = std::floor((angle > fan_ ? angle - fan_ : angle + 360 - fan_) / w);
        bin = fan_shadowed_bins_ +
              (b <= 0 ? 0 : b >= static_cast<double>(extra_bins_ - 1) ? extra_bins_ - 1 : static_cast<uint64_t>(b));
    }
    const uint64_t key = keys_ == 2 ? (side != 0 ? 1 : 0) : 0;
    const uint64_t k = std::min(klass, classes_ - 1);
    return static_cast<uint32_t>(clear_slots_ + k + classes_ * (key + keys_ * bin));
}

uint32_t SectorTable::reserve_slot_of(double angle, uint8_t side, uint64_t klass) const {
    if (std::isnan(angle)) return kNoSlot;
    const double b = std::floor((angle + 180) / (kShadowedWidth * width_));
    const uint64_t n = reserve_bins_;
    const uint64_t bin = b <= 0 ? 0 : b >= static_cast<double>(n - 1) ? n - 1 : static_cast<uint64_t>(b);
    const uint64_t key = keys_ == 2 ? (side != 0 ? 1 : 0) : 0;
    const uint64_t k = std::min(klass, classes_ - 1);
    return static_cast<uint32_t>(reserve_first() + k + classes_ * (key + keys_ * bin));
}

bool SectorTable::dominated_below(uint32_t slot, double progress, double stamina) const {
    // Classes of one bin and key are neighbours, and each group of slots starts at a multiple of
    // classes_, so the remainder is the class. With 3 classes, slot 7 is class 1 and only slot 6
    // is searched.
    for (uint64_t i = slot - slot % classes_; i < slot; ++i) {
        // A slot never filled holds kEmptySlot, which is no pool offset, so the count is tested
        // first.
        if (counts_[i] == 0) continue;
        const Candidate* e = pool_.data() + slots_[i];
        for (uint8_t k = 0; k < counts_[i]; ++k)
            if (dominates(e[k], progress, stamina)) return true;
    }
    return false;
}

// Changes nothing and reserves nothing: a later insert can still refuse the candidate if the slot
// has gained entries in between.
bool SectorTable::admits(uint32_t slot, double progress, double stamina) const {
    if (slot >= slot_count() || std::isnan(progress)) return false;
    if (dominated_below(slot, progress, stamina)) return false;
    uint8_t n = counts_[slot];
    if (n == 0) return true;
    const Candidate* e = pool_.data() + slots_[slot];
    uint64_t better = 0;
    for (uint8_t k = 0; k < n; ++k) {
        if (dominates(e[k], progress, stamina)) return false;
        // Ties are not counted: with a tolerance of zero or more, an entry of equal progress that
        // does not dominate has so much less stamina that insert would evict it.
        if (e[k].progress > progress) ++better;
    }
    return better < labels_;
}

void SectorTable::insert(uint32_t slot, const Candidate& c) {
    if (slot >= slot_count() || std::isnan(c.progress)) return;
    const double progress = c.progress, stamina = c.state.stamina;
    auto c_dominates = [&](const Candidate& e) { return progress >= e.progress && stamina >= e.state.stamina - tolerance_; };
    // A lower class of the same bin and key that dominates the newcomer drops it.
    if (dominated_below(slot, progress, stamina)) return;
    // Higher classes lose what the newcomer dominates.
    const uint64_t first = slot - slot % classes_;
    for (uint64_t i = slot + 1; i < first + classes_; ++i) {
        uint8_t n = counts_[i];
        if (n == 0) continue;
        Candidate* e = pool_.data() + slots_[i];
        uint8_t w = 0;
        for (uint8_t k = 0; k < n; ++k) {
            if (c_dominates(e[k])) continue;
            if (w != k) e[w] = e[k];
            ++w;
        }
        // The count can fall to 0 while the slot keeps its pool block and its place in used_. A
        // later candidate then takes the general path below instead of claiming a second block.
        counts_[i] = w;
    }

    if (slots_[slot] == kEmptySlot) {
        slots_[slot] = static_cast<uint32_t>(pool_.size());
        used_.push_back(slot);
        // Claims the whole block at once, filled with copies of which only the first counts, so
        // later entries fit without moving other slots. The pool may reallocate here, which is why
        // slots hold offsets and not pointers.
        pool_.insert(pool_.end(), labels_, c);
        counts_[slot] = 1;
        return;
    }

    Candidate* e = pool_.data() + slots_[slot];
    uint8_t n = counts_[slot];
    // Checked in full before anything in this slot is evicted. Dominance within a tolerance can
    // hold both ways: with equal progress and a tolerance of 1, staminas 50 and 50.5 dominate each
    // other, and the one already held stays.
    for (uint8_t k = 0; k < n; ++k)
        if (dominates(e[k], progress, stamina)) return;
    uint8_t kept = 0;
    for (uint8_t k = 0; k < n; ++k) {
        if (c_dominates(e[k])) continue;
        if (kept != k) e[kept] = e[k];
        ++kept;
    }
    uint64_t at = kept;
    for (uint8_t k = 0; k < kept; ++k)
        if (e[k].progress < progress) {
            at = k;
            break;
        }
    if (at >= labels_) {
        counts_[slot] = kept;  // full of better candidates
        return;
    }
    // In a full slot the shift overwrites the entry of least progress. With 3 labels, entries 9,
    // 7, 4 and a newcomer 8 that evicts none of them, the slot ends as 9, 8, 7.
    uint64_t last = std::min<uint64_t>(kept, labels_ - 1);
    for (uint64_t k = last; k > at; --k) e[k] = e[k - 1];
    e[at] = c;
    counts_[slot] = static_cast<uint8_t>(std::min<uint64_t>(labels_, uint64_t{kept} + 1));
}

void SectorTable::drain(std::vector<SlotCandidate>& out) {
    for (uint64_t s : used_) {
        const Candidate* e = pool_.data() + slots_[s];
        for (uint8_t k = 0; k < counts_[s]; ++k) out.push_back({static_cast<uint32_t>(s), e[k]});
    }
    clear();
}

void SectorTable::drain_front(std::vector<BoatState>& states, std::vector<FrontPoint>& points) {
    // The count is taken first because draining empties the table, and both lists are resized
    // before their data pointers are passed on.
    const size_t n = kept(), states_at = states.size(), points_at = points.size();
    states.resize(states_at + n);
    points.resize(points_at + n);
    drain_front(states.data() + states_at, points.data() + points_at);
}

void SectorTable::drain_front(BoatState* states, FrontPoint* points) {
    // Sorting makes the order of the front follow slot numbers instead of the order of insertion:
    // clear slots, then shadowed, then reserve. State and point of one candidate land at the same
    // index.
    std::sort(used_.begin(), used_.end());
    for (uint64_t s : used_) {
        const Candidate* e = pool_.data() + slots_[s];
        for (uint8_t k = 0; k < counts_[s]; ++k) {
            *states++ = e[k].state;
            *points++ = e[k].point;
        }
    }
    clear();
}

std::pair<std::vector<BoatState>, std::vector<FrontPoint>> SectorTable::into_front() && {
    std::pair<std::vector<BoatState>, std::vector<FrontPoint>> out;
    size_t n = kept();
    out.first.reserve(n);
    out.second.reserve(n);
    drain_front(out.first, out.second);
    return out;
}

void SectorTable::clear() {
    // The cost follows the slots filled, not the size of the table. This relies on insert
    // recording each slot in used_ when it claims a block.
    for (uint64_t s : used_) {
        slots_[s] = kEmptySlot;
        counts_[s] = 0;
    }
    used_.clear();
    pool_.clear();
}

size_t SectorTable::kept() const {
    size_t n = 0;
    for (uint64_t s : used_) n += counts_[s];
    return n;
}

}  // namespace orvane::route
